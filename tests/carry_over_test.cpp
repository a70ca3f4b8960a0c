/*
 * Checks that the first start copies the earlier Pirrel database into Kelbo's data folder, and
 * that every other case leaves things as they were. Each test calls pirrel_carry_over on a fresh
 * pair of sibling folders, then looks at the files and the captured log. One test goes on to open
 * the copy with open_or_rebuild.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "db/carry_over.hpp"
#include "db/rebuild.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// Only the earlier product's folder is created. The data folder stays missing, so a test can tell
// from its absence that nothing was done.
class CarryOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(pirrel);
    testing::make_database(pirrel / "pirrel.sqlite", R"sql(
      CREATE TABLE pins(path TEXT PRIMARY KEY, created_at INTEGER NOT NULL);
      INSERT INTO pins VALUES ('/d/Lesson Plan.docx', 1700000000);
      CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
      INSERT INTO settings VALUES ('settings', '{"tourDone":true}');
    )sql");
  }

  // Opened read-only, so a missing copy fails here and is not created as an empty database.
  std::vector<std::string> pins_in(const fs::path& db_path) {
    auto db = sqlite::Connection::open(db_path.string(), SQLITE_OPEN_READONLY);
    EXPECT_TRUE(db);
    auto query = db->prepare("SELECT path FROM pins");
    EXPECT_TRUE(query);
    return collect_text_column(*query).value_or(std::vector<std::string>{});
  }

  LogCapture log;
  testing::TempFolder home;
  // The two folders must stay siblings: the carry-over is given only the data folder and finds the
  // other beside it.
  fs::path data = home / "com.quorvane.kelbo";
  fs::path pirrel = home / "com.quorvane.pirrel";
};

TEST_F(CarryOverTest, FirstStartCopiesAndTheOpeningTakesTheCopy) {
  pirrel_carry_over(data, false);
  ASSERT_TRUE(fs::exists(data / "kelbo.sqlite"));
  EXPECT_EQ(log.messages("kelbo_lib"), std::vector<std::string>{"carried the Pirrel database over from " + pirrel.string()});
  EXPECT_EQ(pins_in(data / "kelbo.sqlite"), std::vector<std::string>{"/d/Lesson Plan.docx"});

  auto opened = open_or_rebuild(data);
  ASSERT_TRUE(opened) << opened.error().message;
  // The copy is opened as it is; a rebuilt database would not show that the settings came across.
  EXPECT_FALSE(opened->rebuilt);
  EXPECT_EQ(**get_setting(opened->connection, "settings"), R"({"tourDone":true})");
}

TEST_F(CarryOverTest, SecondStartDoesNothing) {
  pirrel_carry_over(data, false);
  testing::make_database(pirrel / "pirrel.sqlite", "CREATE TABLE pins(path, created_at); INSERT INTO pins VALUES ('/new', 1);");
  // Drops the line the first start logged, so that any line left is from the second.
  log.clear();
  pirrel_carry_over(data, false);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(pins_in(data / "kelbo.sqlite"), std::vector<std::string>{"/d/Lesson Plan.docx"});
}

TEST_F(CarryOverTest, TestModeDoesNothing) {
  pirrel_carry_over(data, true);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CarryOverTest, DataFolderWithTrailingSeparatorFindsItsSibling) {
  // The parent of a path ending in a slash is the folder itself, so a plain parent_path() would
  // look for the sibling inside the data folder.
  pirrel_carry_over(data.string() + "/", false);
  EXPECT_TRUE(fs::exists(data / "kelbo.sqlite"));
}

TEST_F(CarryOverTest, NoEarlierDatabaseDoesNothing) {
  // The earlier folder stays, now without its database.
  fs::remove(pirrel / "pirrel.sqlite");
  pirrel_carry_over(data, false);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CarryOverTest, SourceThatIsNotADatabaseLeavesNoCopy) {
  std::ofstream(pirrel / "pirrel.sqlite", std::ios::trunc) << std::string(4096, 'x');
  pirrel_carry_over(data, false);
  EXPECT_FALSE(fs::exists(data / "kelbo.sqlite"));
  // This log line carries the wording meant for the user; SQLite's own reason is logged apart,
  // under kelbo_lib::error.
  EXPECT_EQ(log.messages("kelbo_lib"),
            std::vector<std::string>{"could not carry the Pirrel database over (Kelbo could not read its list right "
                                     "now. Try again in a moment.); starting a fresh index"});
  EXPECT_EQ(log.messages("kelbo_lib::error"), std::vector<std::string>{"database read: file is not a database"});
  // The earlier product's file is never touched.
  std::ifstream in(pirrel / "pirrel.sqlite");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(4096, 'x'));
}

}  // namespace
}  // namespace kelbo
