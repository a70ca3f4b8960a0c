/*
 * Checks the repair of files whose search row is missing. The fixture indexes four files, each
 * test damages files_fts or leaves it whole, and index_repair then runs once on the same
 * connection. Its outcome is read from the log and from the two tables, which belong together by
 * files.id and files_fts.rowid.
 */
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "index/index_repair.hpp"
#include "index/index_rows.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"

namespace kelbo {
namespace {

using testing::LogCapture;

class IndexRepair : public testing::MainDatabaseTest {
 protected:
  void SetUp() override {
    MainDatabaseTest::SetUp();
    for (auto name : {"plan.docx", "Teacher's Guide.pdf", "quiz.xlsx", "notes.txt"}) {
      // Every file starts with the modified time 1000, the values the later queries use to tell
      // untouched rows from repaired ones.
      FileFacts facts{std::string("/home/t/Documents/") + name, 10, 1000, 1000, true};
      ASSERT_TRUE(index_write(db, facts, indexed_state(db, facts).value(), "lesson text"));
    }
  }

  std::vector<std::string> rows(const std::string& sql) {
    auto query = db.prepare(sql);
    EXPECT_TRUE(query) << sql;
    return query ? collect_text_column(*query).value_or(std::vector<std::string>{}) : std::vector<std::string>{};
  }
};

TEST_F(IndexRepair, AnIntactIndexIsLeftAloneWithoutALogLine) {
  LogCapture log;
  index_repair(db);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(rows("SELECT name FROM files_fts WHERE content = 'lesson text' ORDER BY rowid").size(), 4u);
}

TEST_F(IndexRepair, FilesWithoutTheirSearchRowGetTheirNameBackAndAreReadAgain) {
  ASSERT_TRUE(db.exec("DELETE FROM files_fts WHERE rowid IN (SELECT id FROM files WHERE name <> 'plan.docx')"));
  LogCapture log;
  index_repair(db);

  EXPECT_EQ(log.messages("kelbo_lib"),
            std::vector<std::string>{"start: 3 files a crash had left out of search are back in it"});
  // The name comes back from the file row, but the text is lost. A modified time of -1 differs
  // from the file's real one, so the next look at the file finds it changed and reads it again.
  EXPECT_EQ(rows("SELECT t.name || '|' || t.content || '|' || f.modified || '|' || f.content_indexed "
                 "FROM files f JOIN files_fts t ON t.rowid = f.id WHERE f.name <> 'plan.docx' ORDER BY f.id"),
            (std::vector<std::string>{"Teacher's Guide.pdf Teachers Guide.pdf||-1|0", "quiz.xlsx||-1|0",
                                      "notes.txt||-1|0"}));
  EXPECT_EQ(rows("SELECT name FROM files_fts WHERE files_fts MATCH 'quiz'"), std::vector<std::string>{"quiz.xlsx"});
  EXPECT_EQ(rows("SELECT content FROM files_fts JOIN files ON files.id = files_fts.rowid WHERE files.name = 'plan.docx' "
                 "AND files.modified = 1000"),
            std::vector<std::string>{"lesson text"})
      << "a file that kept its search row is untouched";
}

TEST_F(IndexRepair, AFailureHalfwayLeavesNothingRepaired) {
  // All four search rows are gone, yet the trigger refuses only quiz.xlsx. Anything repaired
  // before it has to be rolled back too.
  ASSERT_TRUE(db.exec("DELETE FROM files_fts; CREATE TEMP TRIGGER fail_third BEFORE UPDATE ON files "
                      "WHEN OLD.name = 'quiz.xlsx' BEGIN SELECT RAISE(ABORT, 'forced failure'); END"));
  LogCapture log;
  index_repair(db);

  EXPECT_EQ(log.messages("kelbo_lib"),
            std::vector<std::string>{
                "start: files left out of search could not be repaired: Kelbo could not save that. Try again in a "
                "moment."});
  EXPECT_TRUE(rows("SELECT name FROM files_fts").empty());
  EXPECT_TRUE(rows("SELECT name FROM files WHERE modified <> 1000 OR content_indexed <> 1").empty());
  EXPECT_TRUE(db.autocommit()) << "no transaction is left open";
}

}  // namespace
}  // namespace kelbo
