/*
 * Builds a small home of Desktop, Documents and Downloads in a temporary folder, fills the index
 * by hand and checks the clean-up report made from both. The report takes names, group keys, times
 * and sizes from the index and opens files only where those leave two of them alike, so a test can
 * give a row without a file or a size that no longer fits. Rows go in first and the report is
 * asked for afterwards, at a fixed time. Expected paths are compared as text, which is why the
 * fixture makes its roots canonical.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cleanup/cleanup_report.hpp"
#include "db/settings.hpp"
#include "error/messages.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// The report's idea of now, passed in so that the age bound for downloads falls on an exact second
// whatever day the tests run.
constexpr std::int64_t kNow = 1'750'000'000;

std::vector<std::string> names(const std::vector<FileHit>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.push_back(hit.name);
  return out;
}

std::vector<std::string> suggestion_names(const std::vector<Suggestion>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.file.name);
  return out;
}

class CleanupReportTest : public ::testing::Test {
 protected:
  // The folders must exist before fs::canonical is called, since it throws on a missing path. With
  // the canonical form the roots, the rows and the expected paths spell a folder the same way even
  // when the temporary folder is reached through a link.
  void SetUp() override {
    for (auto name : {"Desktop", "Documents", "Downloads"}) fs::create_directories(tmp / name);
    desktop = fs::canonical(tmp / "Desktop");
    documents = fs::canonical(tmp / "Documents");
    downloads = fs::canonical(tmp / "Downloads");
    state = testing::make_app_state(
        tmp / "data", Roots{.desktop = desktop.string(), .documents = documents.string(), .downloads = downloads.string()});
  }

  // Writes the file and an index row for it, with the given group key, time and indexed size
  // (the file's own size unless given).
  fs::path add(const fs::path& folder, const std::string& name, const std::string& key, std::int64_t modified,
               std::string_view content = "same", std::optional<std::int64_t> indexed_size = std::nullopt) {
    fs::path file = folder / name;
    std::ofstream(file, std::ios::binary) << content;
    // The row is not checked against the file: content "abcdef" with an indexed size of 4 leaves 4
    // in the index and 6 bytes on disk, which is how a file that changed after indexing is made.
    index_row(file, key, modified, indexed_size.value_or(static_cast<std::int64_t>(content.size())));
    return file;
  }

  // Writes the row alone and does not look at the disk, so a file that is gone can be indexed too.
  // A failed ASSERT here returns from this helper only, not from the test that called it.
  void index_row(const fs::path& file, const std::string& key, std::int64_t modified, std::int64_t size) {
    auto db = lock_db(*state);
    auto insert = db->prepare(
        "INSERT INTO files(path, parent, name, ext, kind, size, modified, group_key) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ASSERT_TRUE(insert);
    const std::string ext = file_ext(file.filename().string());
    // The order must follow the columns of the INSERT. Parent, name, extension and kind are taken
    // from the path, while the group key is stored as given, so a test has to pass equal keys for
    // files it wants in one group.
    const sqlite::Param params[] = {file.string(), file.parent_path().string(), file.filename().string(), ext,
                                    std::string(kind_name(kind_from_ext(ext))), size, modified, key};
    ASSERT_TRUE(insert->bind_all(params));
    ASSERT_TRUE(insert->run());
  }

  Result<CleanupReport> report() { return build_cleanup_report(*state, kNow); }

  testing::TempFolder tmp;
  fs::path desktop, documents, downloads;
  std::shared_ptr<AppState> state;
};

TEST_F(CleanupReportTest, EmptyIndexGivesFourEmptyLists) {
  auto empty = report();
  ASSERT_TRUE(empty) << empty.error().message;
  const Json reply = write_cleanup_report(*empty);
  // Compared as text, so the key names, their order and the presence of each list even when it is
  // empty are all held.
  EXPECT_EQ(dump_json(reply), R"({"duplicates":[],"sameName":[],"desktop":[],"oldDownloads":[]})");
}

// A file is a copy only when it holds the latest's bytes: neither a copy number, nor "Copy of",
// nor a shared name makes one. The filed version with the answer key is the latest here; an
// older quiz of the same size and name, and a "Copy of" with other rows, are other files.
TEST_F(CleanupReportTest, OnlyFilesWithTheLatestsBytesAreCopies) {
  for (auto folder : {"School Files", "Old", "Shared"}) fs::create_directories(documents / folder);
  const std::string quiz = "quiz with the answer key";
  const std::string older_quiz = "quiz without the answers";  // same size, other bytes
  // Both texts have 24 bytes, so size alone cannot part them and the test reaches the content
  // comparison. An edit to either must keep them equal in length.
  ASSERT_EQ(quiz.size(), older_quiz.size());
  add(documents / "School Files", "Grade 5 Math quiz.docx", "grade 5 math quiz|docx", 500, quiz);
  add(downloads, "Grade 5 Math quiz (1).docx", "grade 5 math quiz|docx", 400, quiz);
  add(downloads, "Grade 5 Math quiz (2).docx", "grade 5 math quiz|docx", 300, quiz);
  add(documents / "Old", "Grade 5 Math quiz.docx", "grade 5 math quiz|docx", 200, older_quiz);
  add(documents / "Old", "Grade 5 Math quiz (3).docx", "grade 5 math quiz|docx", 100, "a shorter quiz");

  const std::string rows = "seating plan, rows 1 to 6";
  add(documents / "Shared", "Seating plan Narra.xlsx", "seating plan narra|xlsx", 600, rows);
  // Also 25 bytes, like the filed plan, and newer than the true copy below. It has to be passed
  // over without ending the search for copies.
  add(downloads, "Copy of Seating plan Narra.xlsx", "seating plan narra|xlsx", 550, "seating plan, rows 7 to 9");
  add(desktop, "Copy of Seating plan Narra (1).xlsx", "seating plan narra|xlsx", 540, rows);

  auto found = report();
  ASSERT_TRUE(found) << found.error().message;
  // Groups are ordered by the time of their latest file, newest first: the seating plan at 600
  // stands before the quiz at 500. Inside a group the members also run from newer to older, here
  // 400 and then 300.
  ASSERT_EQ(found->duplicates.size(), 2u);
  EXPECT_EQ(found->duplicates[0].latest.path, (documents / "Shared" / "Seating plan Narra.xlsx").string());
  EXPECT_EQ(names(found->duplicates[0].others), (std::vector<std::string>{"Copy of Seating plan Narra (1).xlsx"}));
  EXPECT_EQ(found->duplicates[1].latest.path, (documents / "School Files" / "Grade 5 Math quiz.docx").string());
  EXPECT_EQ(names(found->duplicates[1].others),
            (std::vector<std::string>{"Grade 5 Math quiz (1).docx", "Grade 5 Math quiz (2).docx"}));

  // One group can be in both lists under the same latest. Of the four older quizzes, the two with
  // equal bytes went to the duplicates; the two left are the one at 200, of equal size, and the
  // one at 100, which has only 14 bytes.
  ASSERT_EQ(found->same_name.size(), 2u);
  EXPECT_EQ(names(found->same_name[0].same_name), (std::vector<std::string>{"Copy of Seating plan Narra.xlsx"}));
  EXPECT_EQ(found->same_name[1].latest.path, (documents / "School Files" / "Grade 5 Math quiz.docx").string());
  ASSERT_EQ(found->same_name[1].same_name.size(), 2u);
  EXPECT_EQ(found->same_name[1].same_name[0].path, (documents / "Old" / "Grade 5 Math quiz.docx").string());
  EXPECT_EQ(found->same_name[1].same_name[1].name, "Grade 5 Math quiz (3).docx");
}

TEST_F(CleanupReportTest, SameNamedFilesAreComparedBySizeThenContent) {
  fs::create_directories(documents / "a");
  fs::create_directories(documents / "b");
  fs::create_directories(documents / "c");
  fs::create_directories(documents / "d");
  // Same size and same bytes: a copy. Same size, other bytes: same name. Other size: same name,
  // without opening (the member is not even on disk).
  add(documents / "a", "Plan.docx", "plan|docx", 400, "abcd");
  add(documents / "b", "Plan.docx", "plan|docx", 300, "abcd");
  // Differs from the latest in its last byte only. The lower-case name does not matter, since the
  // group key is what joins the rows.
  add(documents / "c", "plan.docx", "plan|docx", 200, "abce");
  index_row(documents / "d" / "Plan.docx", "plan|docx", 100, 9);

  auto found = report();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->duplicates.size(), 1u);
  ASSERT_EQ(found->same_name.size(), 1u);
  EXPECT_EQ(found->duplicates[0].latest.path, (documents / "a" / "Plan.docx").string());
  EXPECT_EQ(found->same_name[0].latest.path, (documents / "a" / "Plan.docx").string());
  EXPECT_EQ(found->duplicates[0].others.size(), 1u);
  EXPECT_EQ(found->duplicates[0].others[0].path, (documents / "b" / "Plan.docx").string());
  ASSERT_EQ(found->same_name[0].same_name.size(), 2u);
  EXPECT_EQ(found->same_name[0].same_name[0].path, (documents / "c" / "plan.docx").string());
  EXPECT_EQ(found->same_name[0].same_name[1].path, (documents / "d" / "Plan.docx").string());
  // A same-name group does not repeat the copies: b/Plan.docx is listed under the duplicates
  // alone.
  EXPECT_TRUE(found->same_name[0].others.empty());
}

TEST_F(CleanupReportTest, UnreadableOrChangedMembersAreNeverCopies) {
  fs::create_directories(documents / "a");
  fs::create_directories(documents / "b");
  fs::create_directories(documents / "c");
  add(documents / "a", "Plan.docx", "plan|docx", 300, "abcd");
  // The row says 4, as the latest's does, so by the index the two look equal; only the comparison
  // on disk meets the 6 bytes.
  add(documents / "b", "Plan.docx", "plan|docx", 200, "abcdef", 4);  // grew since it was indexed
  index_row(documents / "c" / "Plan.docx", "plan|docx", 100, 4);     // deleted since

  // Has to be in place before report() runs, because the reasons are logged while the files are
  // compared.
  testing::LogCapture log;
  auto found = report();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->duplicates.empty());
  ASSERT_EQ(found->same_name.size(), 1u);
  EXPECT_EQ(found->same_name[0].same_name.size(), 2u);
  const auto lines = log.messages("kelbo_lib::cleanup");
  // One line for each pair that could not be compared, from the newer member to the older. The
  // second is checked for its path only, not for the wording of why the file could not be read.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "clean up: could not compare " + (documents / "a" / "Plan.docx").string() + " and " +
                          (documents / "b" / "Plan.docx").string() + " (the size changed)");
  EXPECT_NE(lines[1].find((documents / "c" / "Plan.docx").string()), std::string::npos);
}

// The whole file is compared, not its first and last blocks only.
TEST_F(CleanupReportTest, ADifferenceAnywhereInALargeFileIsSeen) {
  // All four files have 600,000 bytes. The odd byte is at offset 300,000 in one and at 599,999 in
  // another, and the oldest file equals the latest in full, so the two mismatches before it must
  // not stop the search.
  std::string content(600'000, 'x');
  std::string middle = content;
  middle[300'000] = 'y';
  std::string last = content;
  last.back() = 'y';
  for (auto folder : {"a", "b", "c", "d"}) fs::create_directories(documents / folder);
  add(documents / "a", "Big.pdf", "big|pdf", 400, content);
  add(documents / "b", "Big.pdf", "big|pdf", 300, middle);
  add(documents / "c", "Big.pdf", "big|pdf", 200, last);
  add(documents / "d", "Big.pdf", "big|pdf", 100, content);
  auto found = report();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->duplicates.size(), 1u);
  ASSERT_EQ(found->duplicates[0].others.size(), 1u);
  EXPECT_EQ(found->duplicates[0].others[0].path, (documents / "d" / "Big.pdf").string());
  ASSERT_EQ(found->same_name.size(), 1u);
  EXPECT_EQ(found->same_name[0].same_name.size(), 2u);
}

TEST_F(CleanupReportTest, AtMost200GroupsNewestFirst) {
  // The latest of each group has the time 1000 + i, from 1000 to 1249. The newest 200 are i = 249
  // down to 50, so g50 is the last one kept and g49 the first one dropped.
  for (int i = 0; i < 250; ++i) {
    const std::string key = "g" + std::to_string(i) + "|txt";
    // Of other sizes, so that the groups are told apart from the index alone.
    index_row(documents / ("g" + std::to_string(i) + ".txt"), key, 1000 + i, 1);
    // At 500 this row is older than every first row, so the name without a number is the latest in
    // each group.
    index_row(documents / ("g" + std::to_string(i) + " (2).txt"), key, 500, 2);
  }
  auto found = report();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->same_name.size(), 200u);
  EXPECT_EQ(found->same_name.front().latest.name, "g249.txt");
  EXPECT_EQ(found->same_name.back().latest.name, "g50.txt");
}

TEST_F(CleanupReportTest, LooseDesktopFilesAndOldDownloadsWithTheirFolders) {
  add(desktop, "Grade 5 Math Quiz.docx", "grade 5 math quiz|docx", 300);
  add(desktop, "Lesson.lnk", "lesson|lnk", 400);
  add(desktop, "older.pdf", "older|pdf", 100);
  // The file in here is newer than the loose ones, yet only files directly on the Desktop count as
  // loose, so deeper.pdf is absent from the expected list.
  fs::create_directories(desktop / "inner");
  add(desktop / "inner", "deeper.pdf", "deeper|pdf", 500);
  // The bound itself is not old: a download at exactly this second stays out of the list, and one
  // a second older is in it.
  const std::int64_t bound = kNow - kOldDownloadSeconds;
  add(downloads, "exactly sixty days.pdf", "exactly sixty days|pdf", bound);
  add(downloads, "one second older.pdf", "one second older|pdf", bound - 1);
  // At time 10 it is far past the bound, so only being a program can keep it out.
  add(downloads, "setup.exe", "setup|exe", 10);
  // Programs without a program extension, told by the index's program fact.
  add(desktop, "install", "install|", 350);
  add(downloads, "setup-tool", "setup-tool|", 20);
  // index_row does not name the program column in its INSERT, so the fact is set here, before the
  // report is built. The lock is a temporary and is let go at the end of this statement.
  ASSERT_TRUE(db_execute(*lock_db(*state), "UPDATE files SET program = 1 WHERE name IN ('install', 'setup-tool')"));

  auto found = report();
  ASSERT_TRUE(found);
  // The shortcut at 400 and the program at 350 are newer than both files listed, so they were left
  // out for what they are and not for their place in the order.
  EXPECT_EQ(suggestion_names(found->desktop), (std::vector<std::string>{"Grade 5 Math Quiz.docx", "older.pdf"}));
  // This test makes no School Files folder: the suggestion is a path worked out from the file's
  // name, with the grade and then the subject as folders.
  const std::string school = (documents / "School Files").string();
  EXPECT_EQ(found->desktop[0].suggested_dir, school + "/Grade 5/Math");
  EXPECT_EQ(suggestion_names(found->old_downloads), (std::vector<std::string>{"one second older.pdf"}));

  const Json reply = write_cleanup_report(*found);
  EXPECT_EQ(reply["desktop"][0]["suggestedDir"], school + "/Grade 5/Math");
  EXPECT_EQ(reply["desktop"][0]["file"]["name"], "Grade 5 Math Quiz.docx");
  // The reply is const, and a const Json must not be asked for a key it lacks, so this line relies
  // on the snippet being written as an explicit null.
  EXPECT_TRUE(reply["desktop"][0]["file"]["snippet"].is_null());
}

TEST_F(CleanupReportTest, InstallersAndArchivesAreNeverSuggested) {
  // The installer and the archive on the Desktop are newer than the quiz, and those in Downloads
  // are older than the lesson, so neither order nor age explains why they are missing from the
  // lists.
  add(desktop, "Grade 5 Math Quiz.docx", "grade 5 math quiz|docx", 300);
  add(desktop, "Zoom.AppImage", "zoom|appimage", 400);
  add(desktop, "lesson files.tar.gz", "lesson files tar|gz", 400);
  add(downloads, "zoom_amd64.deb", "zoom amd64|deb", 10);
  add(downloads, "photos.tar.xz", "photos tar|xz", 10);
  add(downloads, "old lesson.pdf", "old lesson|pdf", 20);
  auto found = report();
  ASSERT_TRUE(found);
  EXPECT_EQ(suggestion_names(found->desktop), std::vector<std::string>{"Grade 5 Math Quiz.docx"});
  EXPECT_EQ(suggestion_names(found->old_downloads), std::vector<std::string>{"old lesson.pdf"});
}

TEST_F(CleanupReportTest, ShortcutsStillCountTowardsTheFolderLimit) {
  add(desktop, "plan.docx", "plan|docx", 1);
  // The shortcuts have the times 10 to 309, all newer than plan.docx at 1. The limit is applied to
  // the newest rows before shortcuts are taken out, so the plan falls beyond it and the list ends
  // up empty. Each key is different, so the rows form no group.
  for (int i = 0; i < 300; ++i) index_row(desktop / ("s" + std::to_string(i) + ".lnk"), "s|lnk" + std::to_string(i), 10 + i, 1);
  auto found = report();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->desktop.empty());
}

TEST_F(CleanupReportTest, UsesTheUsersSubjectRules) {
  // Saved before the report is built, which reads the rules from the settings. The file's name
  // holds both "advisory" and "math", and the user's rule decides. There is no grade in the name,
  // so no grade folder stands between School Files and Homeroom.
  Settings settings;
  settings.subject_rules = {{"Homeroom", {"advisory"}}};
  ASSERT_TRUE(save_settings(*state, settings));
  add(desktop, "advisory math.docx", "advisory math|docx", 100);
  auto found = report();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->desktop.size(), 1u);
  EXPECT_EQ(found->desktop[0].suggested_dir, (documents / "School Files" / "Homeroom").string());
}

// Does without the fixture, whose SetUp gives all three roots. A Desktop that is not among the
// roots only leaves its list empty, while a missing Documents, under which the suggested folders
// lie, fails the whole report.
TEST(CleanupReportRoots, ExcludedDesktopAndMissingDocuments) {
  testing::TempFolder tmp;
  fs::create_directories(tmp / "Downloads");
  fs::create_directories(tmp / "Documents");
  auto without_desktop = testing::make_app_state(
      tmp / "data", Roots{.documents = (tmp / "Documents").string(), .downloads = (tmp / "Downloads").string()});
  auto found = build_cleanup_report(*without_desktop, kNow);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->desktop.empty());

  // Has a data folder of its own, because the first state is still alive here.
  auto without_documents = testing::make_app_state(tmp / "data2", Roots{.downloads = (tmp / "Downloads").string()});
  auto failed = build_cleanup_report(*without_documents, kNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(failed.error().message, messages::kDocumentsNotFound);
}

}  // namespace
}  // namespace kelbo
