// The folders offered as move targets, their labels, and the recent ones first.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "error/messages.hpp"
#include "support/ops_fixture.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Adds a School Files folder to the Documents of the base fixture. The tests lay out folders and
// journal rows, then compare the whole answer of list_destinations as plain strings.
class Destinations : public testing::OpsTest {
 protected:
  fs::path school;

  // The base has to run first, as it provides the Documents path used here.
  void SetUp() override {
    OpsTest::SetUp();
    school = documents / "School Files";
    fs::create_directories(school);
  }

  // Writes a journal row only; no file is moved or needs to exist. The path goes straight into the
  // SQL, so it must not contain a single quote. Every row has the same time.
  void done_move(const fs::path& dst, std::string_view kind = "move", std::string_view status = "done") {
    run(fmt::format("INSERT INTO ops(kind, src, dst, status, automatic, created_at) VALUES('{}', '/x', '{}', '{}', 0, 1)",
                    kind, dst.string(), status));
  }

  // "label|path|recent" of each offered folder, in order.
  std::vector<std::string> offered() {
    auto answer = call("list_destinations");
    EXPECT_TRUE(answer.ok) << answer.value;
    std::vector<std::string> rows;
    for (auto& d : answer.value) {
      // Exactly three fields: one added to the answer would fail here.
      EXPECT_EQ(d.size(), 3u);
      rows.push_back(fmt::format("{}|{}|{}", d["label"].get<std::string>(), d["path"].get<std::string>(),
                                 d["recent"].get<bool>() ? "recent" : "-"));
    }
    return rows;
  }

  // Spells an expected folder the way offered() does, so the two formats must change together.
  std::string row(const std::string& label, const fs::path& path, bool recent = false) {
    return fmt::format("{}|{}|{}", label, path.string(), recent ? "recent" : "-");
  }
};

TEST_F(Destinations, SchoolFilesTreeThenEachRootWithItsFolders) {
  // Nine months, of which only the latest six are expected, newest first: 2025-09 down to 2025-04.
  for (int month = 1; month <= 9; ++month) fs::create_directories(school / "Grade 5" / fmt::format("2025-0{}", month));
  fs::create_directories(school / "Grade 5/2025-09/Week 1");  // three levels down: not offered
  fs::create_directories(school / "Art");
  fs::create_directories(school / ".hidden");  // only root folders leave dotted names out
  fs::create_directories(documents / "Science");
  fs::create_directories(documents / "art");
  fs::create_directories(documents / ".cache");
  tmp.write("Documents/not a folder.docx");
  // A link to a folder is offered under the link's own path, while one that leads nowhere is left
  // out.
  fs::create_directory_symlink(desktop, documents / "Desk link");
  fs::create_directory_symlink(tmp / "nowhere", documents / "broken link");

  // School Files leads with its tree and does not come again under Documents. Capitals sort before
  // small letters, which puts Science ahead of art.
  EXPECT_EQ(offered(), (std::vector<std::string>{
                           row("School Files", school),
                           row("School Files > .hidden", school / ".hidden"),
                           row("School Files > Art", school / "Art"),
                           row("School Files > Grade 5", school / "Grade 5"),
                           row("School Files > Grade 5 > 2025-09", school / "Grade 5/2025-09"),
                           row("School Files > Grade 5 > 2025-08", school / "Grade 5/2025-08"),
                           row("School Files > Grade 5 > 2025-07", school / "Grade 5/2025-07"),
                           row("School Files > Grade 5 > 2025-06", school / "Grade 5/2025-06"),
                           row("School Files > Grade 5 > 2025-05", school / "Grade 5/2025-05"),
                           row("School Files > Grade 5 > 2025-04", school / "Grade 5/2025-04"),
                           row("Desktop", desktop),
                           row("Documents", documents),
                           row("Documents > Desk link", documents / "Desk link"),
                           row("Documents > Science", documents / "Science"),
                           row("Documents > art", documents / "art"),
                           row("Downloads", downloads),
                       }));
}

TEST_F(Destinations, ARootOffersItsFirstFortyFoldersByCodePoint) {
  for (int i = 1; i <= 45; ++i) fs::create_directories(downloads / fmt::format("f{}", i));
  auto rows = offered();
  std::vector<std::string> under;
  // "Downloads > " is 12 characters long, so the cut leaves just the folder name: in "Downloads >
  // f1|" the bar is at 14, which gives two characters.
  for (auto& r : rows)
    if (r.starts_with("Downloads > ")) under.push_back(r.substr(12, r.find('|') - 12));
  ASSERT_EQ(under.size(), 40u);
  EXPECT_EQ(under[0], "f1");
  EXPECT_EQ(under[1], "f10") << "digits compare one by one";
  // By code point, f1, f2 and f3 each come with their ten two-digit names, making 33; f4 and f40
  // to f45 fill the 40, and f5 to f9 drop out.
  EXPECT_EQ(under.back(), "f45");
}

TEST_F(Destinations, RecentMoveTargetsComeFirstInTheirListedOrder) {
  fs::create_directories(school / "Math");
  fs::create_directories(desktop / "Projects");
  fs::create_directories(desktop / "Old");
  // What counts is the folder holding the destination, here Projects. It is journaled before Math
  // but expected after it, so the journal's order does not decide.
  done_move(desktop / "Projects/a.docx");
  done_move(school / "Math/b.docx");
  done_move(school / "Math/Week 1/deep/c.docx");       // not a listed folder
  done_move(desktop / "Old/d.docx", "move", "failed");  // failed, undone and filed moves count for nothing
  done_move(desktop / "Old/e.docx", "move", "undone");
  done_move(desktop / "Old/f.docx", "autoSort");
  done_move((desktop / "projects/g.docx").string());    // another case is another folder

  auto rows = offered();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], row("School Files > Math", school / "Math", true));
  EXPECT_EQ(rows[1], row("Desktop > Projects", desktop / "Projects", true));
  // After the recent folders the usual order starts again from its top.
  EXPECT_EQ(rows[2], row("School Files", school));
  EXPECT_EQ(std::ranges::count_if(rows, [](auto& r) { return r.ends_with("|recent"); }), 2);
}

TEST_F(Destinations, AFolderReachedTwiceIsOfferedOnceWithItsFirstLabel) {
  fs::create_directories(downloads / "Shared/Inner");
  // Shared is now both a folder inside Downloads and a root of its own.
  use_roots(roots({downloads / "Shared"}));
  auto rows = offered();
  // The bars on both sides match the whole path, so Shared/Inner is not counted.
  EXPECT_EQ(std::ranges::count_if(rows, [&](auto& r) { return r.find("|" + (downloads / "Shared").string() + "|") != std::string::npos; }),
            1);
  EXPECT_NE(std::ranges::find(rows, row("Downloads > Shared", downloads / "Shared")), rows.end());
  // Being offered already does not stop Shared from listing its own folders, under its label as a
  // root.
  EXPECT_NE(std::ranges::find(rows, row("Shared > Inner", downloads / "Shared/Inner")), rows.end());
}

TEST_F(Destinations, NoDocumentsFolderIsAnError) {
  Roots without = roots();
  without.documents.reset();
  use_roots(without);
  auto answer = call("list_destinations");
  ASSERT_FALSE(answer.ok);
  // The whole object is compared, so the error may carry nothing beyond its code and message.
  EXPECT_EQ(answer.value, Json({{"code", "notFound"}, {"message", messages::kDocumentsNotFound}}));
}

TEST_F(Destinations, AMissingSchoolFilesIsStillOffered) {
  // Removes only an empty folder, which it still is straight after SetUp.
  fs::remove(school);
  auto rows = offered();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], row("School Files", school));
  EXPECT_EQ(rows[1], row("Desktop", desktop));
}

}  // namespace
}  // namespace kelbo
