// The name rule, and renaming a file through the journal with the index following it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/messages.hpp"
#include "ops/rename.hpp"
#include "support/ops_fixture.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

TEST(CheckName, EachRuleInItsOrder) {
  auto contains = [](std::string c) { return fmt::format(messages::kNameForbiddenCharacter, c); };
  const std::string ends = messages::kNameEnds;
  // An empty second value means the name is accepted. Length is counted in bytes: 200 letters "a"
  // fit, while 101 letters of two bytes each make 202 and do not. Reserved names are compared
  // without regard to case and up to the first period, so "aux.notes" is refused and "console" is
  // not; the sentence repeats the name as typed.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Lesson plan", std::nullopt},
      {"plan.v2", std::nullopt},
      {"", messages::kNameEmpty},
      {"   ", messages::kNameEmpty},
      {"\u3000\t", messages::kNameEmpty},  // Unicode white space counts
      {std::string(200, 'a'), std::nullopt},
      {std::string(201, 'a'), messages::kNameTooLong},
      {[] { std::string s; for (int i = 0; i < 101; ++i) s += "\xC3\xA9"; return s; }(), messages::kNameTooLong},
      {"a|b", contains("|")},
      {"what?", contains("?")},
      {"a\\b", contains("\\")},
      {"a/b", contains("/")},
      {"say \"hi\"", contains("\"")},
      {"tab\there", contains("\t")},
      {std::string("del\x7F", 4), contains("\x7F")},
      {"x\xC2\x85y", contains("\xC2\x85")},  // U+0085, a C1 control
      {"\xC2\x85x", ends},                  // U+0085 is also white space: trimmed before the characters are looked at
      {" a*", contains("*")},              // characters are tested before the ends
      {" report", ends},
      {"report ", ends},
      {"report.", ends},
      {".", ends},
      {"..", ends},
      // A leading period hides the file from Find and from file managers.
      {".report", ends},
      {".Secret plan", ends},
      // Direction marks that disguise an extension: "Report\u202Excod.exe" reads "Reportexe.docx".
      {"Report\u202Excod", messages::kNameDirectionMark},
      {"a\u202Ab", messages::kNameDirectionMark},
      {"a\u2066b", messages::kNameDirectionMark},
      {"a\u2069b", messages::kNameDirectionMark},
      {".a\u202Eb", messages::kNameDirectionMark},  // the marks are looked at before the ends
      {"a\u202Fb", std::nullopt},
      {"con", "con is a name some computers reserve. Pick another."},
      {"Lpt1", "Lpt1 is a name some computers reserve. Pick another."},
      {"aux.notes", "aux.notes is a name some computers reserve. Pick another."},
      {"COM0", std::nullopt},
      {"console", std::nullopt},
  };
  for (const auto& [name, sentence] : cases) {
    auto checked = check_name(name);
    if (!sentence) {
      EXPECT_TRUE(checked) << name << ": " << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().kind, ErrorCode::InvalidName) << name;
    EXPECT_EQ(checked.error().message, *sentence) << name;
    // check_name sees a bare name and knows no file, so its error has no path.
    EXPECT_EQ(checked.error().path, std::nullopt) << name;
  }
}

TEST(FolderHasExactName, CapitalsCount) {
  testing::TempFolder tmp;
  tmp.write("Report.docx");
  // The answer is compared with true and false because it can also be absent, which a plain truth
  // test would not tell from false.
  EXPECT_EQ(folder_has_exact_name(tmp.path(), "Report.docx"), true);
  EXPECT_EQ(folder_has_exact_name(tmp.path(), "report.docx"), false);
  // A folder that cannot be read gives no answer. False would tell the caller that the name is
  // free.
  EXPECT_FALSE(folder_has_exact_name(tmp / "gone", "Report.docx").has_value());
}

class RenameFile : public testing::OpsTest {
 protected:
  // `stem` is the new name without its extension, which the command adds from the old file.
  // `pickFree` is always sent, even when false, since the command requires it.
  commands::Answer rename(const fs::path& file, const std::string& stem, bool pick_free = false) {
    return call("rename_file", {{"path", file.string()}, {"newStem", stem}, {"pickFree", pick_free}});
  }
};

TEST_F(RenameFile, TheFileKeepsItsExtensionAndItsRows) {
  struct Case {
    const char* name;
    const char* stem;
    const char* renamed;
  };
  // The extension starts at the last period of the old name: "week1.final.docx" with the stem
  // "lesson-plan" loses ".final" and keeps ".docx". A period in the new stem is no extension, so
  // "notes.final" still gets ".docx". The leading period of ".profile" belongs to its stem, so
  // nothing is added, while "draft." keeps its bare period.
  for (auto [name, stem, renamed] : {Case{"week1.final.docx", "lesson-plan", "lesson-plan.docx"},
                                     Case{"week1.docx", "notes.final", "notes.final.docx"},
                                     Case{"README", "Read me", "Read me"},
                                     Case{".profile", "profile", "profile"},
                                     Case{"draft.", "final", "final."},
                                     Case{"report.docx", "Report", "Report.docx"}}) {
    auto file = tmp.write(std::string("Documents/") + name, "text");
    const bool hidden = name[0] == '.';  // the index leaves hidden files out
    // Hidden files have no row before the rename, so there is no id to follow and 0 is never used.
    auto id = hidden ? 0 : index(file);
    auto answer = rename(file, stem);
    ASSERT_TRUE(answer.ok) << name << ": " << answer.value;
    const auto wanted = documents / renamed;
    EXPECT_EQ(answer.value, Json(wanted.string())) << name;
    EXPECT_TRUE(fs::exists(wanted)) << name;
    EXPECT_FALSE(fs::exists(file)) << name;
    // Asking for the old id as well proves that the row was changed in place, not deleted and
    // written anew. A hidden file that becomes visible gets its first row here.
    EXPECT_EQ(texts("SELECT path FROM files WHERE path = '" + wanted.string() + "'" + (hidden ? "" : " AND id = " + std::to_string(id))),
              std::vector<std::string>{wanted.string()})
        << name;
    // The journal grows by one entry each turn, so the last one belongs to this rename.
    auto op = journal().back();
    EXPECT_EQ(op.kind, "rename") << name;
    EXPECT_EQ(op.status, "done") << name;
    EXPECT_EQ(op.src, file.string()) << name;
    EXPECT_EQ(op.dst, wanted.string()) << name;
    EXPECT_EQ(op.batch, std::nullopt) << name;
    fs::remove(wanted);
  }
}

TEST_F(RenameFile, AStaleRowAtTheNewNameGivesWay) {
  auto gone = tmp.write("Documents/final.docx", "removed while nothing watched");
  index(gone);
  // Removed behind the index's back: the row for final.docx remains although its file is gone, and
  // it holds the very path that the rename needs.
  fs::remove(gone);
  auto file = tmp.write("Documents/draft.docx", "plan");
  auto id = index(file);

  auto answer = rename(file, "final");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, Json(gone.string()));
  EXPECT_EQ(journal().back().status, "done");
  // One row is left, with the id of draft.docx and the path of final.docx. The stale row was
  // dropped, and the one for the living file kept its identity.
  EXPECT_EQ(texts("SELECT id || ' ' || path FROM files"), std::vector<std::string>{std::to_string(id) + " " + gone.string()});
}

TEST_F(RenameFile, TheSameStemChangesNothing) {
  auto file = tmp.write("Documents/plan.docx");
  // The "/./" has to be resolved before the names are compared. The answer gives the clean path,
  // and neither the journal nor the index is touched, although the file was not indexed yet.
  auto answer = rename(documents.string() + "/./plan.docx", "plan");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json(file.string()));
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(indexed_paths().empty());
}

TEST_F(RenameFile, ATakenNameFailsOrTakesTheNextFreeNumber) {
  auto file = tmp.write("Documents/draft.docx", "mine");
  tmp.write("Documents/Report.docx", "theirs");
  tmp.write("Documents/report.docx", "other");  // differs only in capitals: another file here
  // Both spellings exist as separate files, so each is refused for its own exact name, and the
  // error's path names the file in the way, not the one being renamed.
  for (const char* stem : {"Report", "report"}) {
    auto refused = rename(file, stem);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, Json({{"code", "alreadyExists"},
                                   {"message", messages::kAlreadyExists},
                                   {"path", (documents / (std::string(stem) + ".docx")).string()}}));
  }
  EXPECT_TRUE(journal().empty());

  // Numbering starts at 2. With "Report.docx" and "Report (2).docx" both taken, the next free name
  // is "Report (3).docx".
  tmp.write("Documents/Report (2).docx");
  auto taken = rename(file, "Report", true);
  ASSERT_TRUE(taken.ok);
  EXPECT_EQ(taken.value, Json((documents / "Report (3).docx").string()));
  // Being the first entry, it also shows that the two refusals wrote none. It holds the name that
  // was really used, not the one asked for, so an undo can find the file.
  EXPECT_EQ(journal().at(0).dst, (documents / "Report (3).docx").string());
}

TEST_F(RenameFile, AFileThatWasNotIndexedIsIndexedUnderItsNewName) {
  auto file = tmp.write("Desktop/minutes.txt", "minutes of the meeting");
  // The file was never indexed, so there is no row to move; the rename has to add one under the
  // new path.
  ASSERT_TRUE(rename(file, "Board minutes").ok);
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{(desktop / "Board minutes.txt").string()});
}

TEST_F(RenameFile, RefusalsBeforeAnythingChanges) {
  fs::create_directories(documents / "Unit 1");
  auto file = tmp.write("Documents/plan.docx");
  const std::string gone = (documents / "gone.docx").string();
  struct Case {
    std::string path;
    std::string stem;
    Json error;
  };
  // The cases also fix the order of the checks. Elsewhere/x.docx does not exist, yet it is
  // reported as outside the roots, so the roots come first. gone.docx with the bad stem "a|b" is
  // reported as not found, so the file is looked for before the name is checked. A folder counts
  // as not found, since only files are renamed.
  const Case cases[] = {
      {(documents / "Unit 1").string(), "Unit 2",
       {{"code", "notFound"}, {"message", messages::kFileNotFound}, {"path", (documents / "Unit 1").string()}}},
      {gone, "a|b", {{"code", "notFound"}, {"message", messages::kFileNotFound}, {"path", gone}}},
      {file.string(), "", {{"code", "invalidName"}, {"message", messages::kNameEmpty}}},
      {(tmp / "Elsewhere/x.docx").string(), "y",
       {{"code", "outsideRoots"}, {"message", messages::kOutsideRoots}, {"path", (tmp / "Elsewhere/x.docx").string()}}},
  };
  for (const auto& c : cases) {
    auto answer = rename(c.path, c.stem);
    ASSERT_FALSE(answer.ok) << c.path;
    // The whole object is compared, so a path that slipped into the error about the name would
    // fail here.
    EXPECT_EQ(answer.value, c.error) << c.path;
  }
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(RenameFile, AllThreeArgumentsAreRequired) {
  auto file = tmp.write("Documents/plan.docx");
  // In turn, `pickFree` is missing, `newStem` is a number, and `path` is missing. None falls back
  // to a default, and the answer is a bare text instead of an error object.
  for (const Json& args : {Json{{"path", file.string()}, {"newStem", "x"}},
                           Json{{"path", file.string()}, {"newStem", 5}, {"pickFree", false}},
                           Json{{"newStem", "x"}, {"pickFree", false}}}) {
    auto answer = call("rename_file", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.is_string()) << answer.value;
  }
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace kelbo
