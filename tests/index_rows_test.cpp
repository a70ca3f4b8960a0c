/*
 * Checks how file facts become a pair of rows, one in files and one in files_fts under the same
 * id, and how a subtree of them is removed. A write takes two steps: indexed_state compares the
 * facts with the stored row, and index_write acts on that answer. Tests force failures with
 * triggers, a clashing rowid or a transaction ended early, then look for half-finished work. A
 * statement trace shows when the database should hardly be touched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/database.hpp"
#include "index/index_rows.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The statements a connection runs, as written.
class StatementTrace {
 public:
  // The connection is kept by reference and is handed the address of this object, so it must
  // outlive the trace, and the trace must not move.
  explicit StatementTrace(sqlite::Connection& db) : db_(db) {
    sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, &StatementTrace::record, this);
  }
  // An empty mask and a null callback switch tracing off. Otherwise SQLite would go on calling
  // record with the address of a destroyed object.
  ~StatementTrace() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
  const std::vector<std::string>& statements() const { return statements_; }

 private:
  // SQLite needs a plain function, so the object arrives through the context pointer. For this
  // kind of event the last argument is the SQL text, which is copied since it belongs to SQLite.
  static int record(unsigned, void* self, void*, void* sql) {
    static_cast<StatementTrace*>(self)->statements_.emplace_back(static_cast<const char*>(sql));
    return 0;
  }
  sqlite::Connection& db_;
  std::vector<std::string> statements_;
};

class IndexRows : public testing::MainDatabaseTest {
 protected:

  // Indexes a file that need not exist: the rows only follow the facts.
  std::int64_t index(const fs::path& path, std::int64_t modified = 100, std::uint64_t size = 10,
                     std::optional<std::string> content = "text") {
    // The helper takes the modified time before the size, while FileFacts wants the size first. A
    // call index(path, 1234, 99) therefore stores size 99 and time 1234.
    FileFacts facts{path, size, modified, modified, true};
    auto row = indexed_state(db, facts);
    EXPECT_TRUE(row);
    auto id = index_write(db, facts, *row, content);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  std::vector<std::string> column(const std::string& sql) {
    auto query = db.prepare(sql);
    EXPECT_TRUE(query) << sql;
    auto texts = collect_text_column(*query);
    EXPECT_TRUE(texts) << sql;
    return texts.value_or(std::vector<std::string>{});
  }

  std::int64_t count(const std::string& sql) {
    auto query = db.prepare(sql);
    EXPECT_TRUE(query && query->step().value_or(false)) << sql;
    // A value that cannot be read becomes -1, which equals no real count.
    return query->integer(0).value_or(-1);
  }
};

TEST_F(IndexRows, NewFileWritesBothRows) {
  // The text holds the private-use characters U+E000 and U+E001. Each is stored as a space, so
  // beside the spaces already there 'one' ends up with two on either side.
  auto id = index("/home/t/Docs/Teacher's Guide (2).DOCX", 1234, 99, "Lesson \xEE\x80\x80one\xEE\x80\x81 two");
  auto query = db.prepare(
      "SELECT path, parent, name, ext, kind, size, modified, group_key, content_indexed, "
      "origin_label IS NULL AND origin_host IS NULL AND downloaded_at IS NULL FROM files WHERE id = ?1");
  ASSERT_TRUE(query && query->bind(1, id) && query->step().value_or(false));
  EXPECT_EQ(query->text(0).value(), "/home/t/Docs/Teacher's Guide (2).DOCX");
  EXPECT_EQ(query->text(1).value(), "/home/t/Docs");
  EXPECT_EQ(query->text(2).value(), "Teacher's Guide (2).DOCX");
  EXPECT_EQ(query->text(3).value(), "docx");
  EXPECT_EQ(query->text(4).value(), "word");
  EXPECT_EQ(query->integer(5).value(), 99);
  EXPECT_EQ(query->integer(6).value(), 1234);
  EXPECT_EQ(query->text(7).value(), "teacher s guide|docx");
  EXPECT_EQ(query->integer(8).value(), 1);
  EXPECT_EQ(query->integer(9).value(), 1);
  EXPECT_EQ(column("SELECT name FROM files_fts WHERE rowid = " + std::to_string(id)),
            std::vector<std::string>{"Teacher's Guide (2).DOCX Teachers Guide (2).DOCX"});
  EXPECT_EQ(column("SELECT content FROM files_fts WHERE rowid = " + std::to_string(id)),
            std::vector<std::string>{"Lesson  one  two"});
}

TEST_F(IndexRows, StateFollowsSizeAndTime) {
  FileFacts facts{"/r/a.pdf", 10, 100, 100, true};
  auto fresh = indexed_state(db, facts);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->state, IndexedState::New);
  auto id = index("/r/a.pdf", 100, 10);
  const std::tuple<std::int64_t, std::uint64_t, IndexedState> cases[] = {
      {100, 10, IndexedState::Unchanged}, {101, 10, IndexedState::Changed}, {100, 11, IndexedState::Changed}};
  for (auto [modified, size, state] : cases) {
    // The fourth value is 0 here but was 100 when the row was written. The state still comes out
    // as expected, since it hangs on the size and the modified time alone.
    auto row = indexed_state(db, FileFacts{"/r/a.pdf", size, modified, 0, true});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, state) << modified << " " << size;
    EXPECT_EQ(row->id, id);
  }
  EXPECT_EQ(indexed_state(db, FileFacts{"/r/A.pdf", 10, 100, 0, true})->state, IndexedState::New)
      << "paths are compared exactly";
}

TEST_F(IndexRows, ChangedFileKeepsItsOriginAndReplacesItsText) {
  auto id = index("/r/a.pdf", 100, 10, "old words");
  ASSERT_TRUE(db.exec("UPDATE files SET origin_label = 'Gmail', origin_host = 'mail.google.com', downloaded_at = 50"));
  // No text at all means the content was not read: the old words are cleared and content_indexed
  // becomes 0. The id and the origin columns stay.
  EXPECT_EQ(index("/r/a.pdf", 200, 20, std::nullopt), id);
  EXPECT_EQ(column("SELECT size || ' ' || modified || ' ' || content_indexed || ' ' || origin_label || ' ' || "
                   "origin_host || ' ' || downloaded_at FROM files"),
            std::vector<std::string>{"20 200 0 Gmail mail.google.com 50"});
  EXPECT_EQ(column("SELECT content FROM files_fts"), std::vector<std::string>{""});
  EXPECT_EQ(count("SELECT count(*) FROM files_fts"), 1);

  EXPECT_EQ(index("/r/a.pdf", 300, 20, ""), id);
  EXPECT_EQ(count("SELECT content_indexed FROM files"), 1) << "an empty text was still read";
}

TEST_F(IndexRows, UnchangedFileTouchesNothing) {
  auto id = index("/r/a.pdf");
  // The trace starts after the first write, so it holds only what the second one runs.
  StatementTrace trace(db);
  // The state is handed in as Unchanged, and index_write goes by it: the id comes straight back
  // and the new text is ignored.
  auto again = index_write(db, FileFacts{"/r/a.pdf", 10, 100, 100, true}, IndexedRow{IndexedState::Unchanged, id},
                           "other text");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, id);
  EXPECT_TRUE(trace.statements().empty());
  EXPECT_EQ(column("SELECT content FROM files_fts"), std::vector<std::string>{"text"});
}

TEST_F(IndexRows, FailedWriteLeavesNothingHalfWritten) {
  // A search row already holds the id the new file row will get, so the second insert fails.
  ASSERT_TRUE(db.exec("INSERT INTO files_fts(rowid, name, content) VALUES(1, 'stray', '')"));
  testing::LogCapture log;
  FileFacts facts{"/r/a.pdf", 10, 100, 100, true};
  // The row is given directly as New, with no lookup, so the write goes for an insert.
  auto written = index_write(db, facts, IndexedRow{IndexedState::New, 0}, "text");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorCode::Db);
  EXPECT_EQ(written.error().message, "Kelbo could not save that. Try again in a moment.");
  // The insert into files came first and had worked, so an empty table shows that it was undone.
  EXPECT_EQ(count("SELECT count(*) FROM files"), 0);
  EXPECT_TRUE(db.autocommit()) << "the savepoint is released";
  // A rollback that works is not worth a log line. The error goes to the caller instead.
  EXPECT_EQ(log.messages("kelbo_lib::index"), std::vector<std::string>{});
}

TEST_F(IndexRows, SavepointNestsInTheCallersTransaction) {
  ASSERT_TRUE(db.exec("BEGIN"));
  index("/r/a.pdf");
  // Releasing a savepoint inside an open transaction commits nothing, so the caller can still take
  // the write back.
  EXPECT_FALSE(db.autocommit());
  ASSERT_TRUE(db.exec("ROLLBACK"));
  EXPECT_EQ(count("SELECT count(*) FROM files"), 0);
}

TEST_F(IndexRows, RemoveTakesTheSubtreeExactly) {
  const char* removed[] = {"/x/Docs", "/x/Docs/a.txt", "/x/Docs/sub/b.txt", "/x/Docs/100%_done!/c.txt"};
  // These are the near misses: other case, a longer name and a backslash. '-' and '.' sort just
  // before '/' and '0' just after it, so '/x/Docs-old', '/x/Docs.txt' and '/x/Docs0' lie at the
  // very edges of a range of paths that start with '/x/Docs/'.
  const char* kept[] = {"/x/docs/a.txt", "/x/DOCS/a.txt", "/x/Docs2/a.txt", "/x/Docs0", "/x/Docs-old/a.txt",
                        "/x/Docs.txt", "/x/Doc", "/x/Docs\\a.txt", "/y/x/Docs/a.txt"};
  for (auto path : removed) index(path);
  for (auto path : kept) index(path);
  ASSERT_TRUE(index_remove(db, "/x/Docs"));
  auto left = column("SELECT path FROM files ORDER BY path");
  auto expected = std::vector<std::string>(std::begin(kept), std::end(kept));
  std::ranges::sort(expected);
  EXPECT_EQ(left, expected);
  // A search row without its file row would be an orphan, so both tables must shrink together.
  EXPECT_EQ(count("SELECT count(*) FROM files_fts WHERE rowid NOT IN (SELECT id FROM files)"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM files_fts"), std::ssize(kept));
}

TEST_F(IndexRows, RemoveOfAFolderWithSpecialCharactersAndOfAFile) {
  index("/x/100%_done!/a.txt");
  // Read as a LIKE pattern, '100%_done!' would match this name too, with '%' standing for the 'a'.
  // The row must survive.
  index("/x/100a_done!/b.txt");
  index("/x/report.pdf");
  index("/x/report.pdf.bak");
  ASSERT_TRUE(index_remove(db, "/x/100%_done!"));
  ASSERT_TRUE(index_remove(db, "/x/report.pdf"));
  EXPECT_EQ(column("SELECT path FROM files ORDER BY path"),
            (std::vector<std::string>{"/x/100a_done!/b.txt", "/x/report.pdf.bak"}));
}

TEST_F(IndexRows, RemoveOfNothingOpensNoSavepoint) {
  index("/x/a.txt");
  StatementTrace trace(db);
  ASSERT_TRUE(index_remove(db, "/y"));
  // The lookup of ids is the only statement: with nothing found, neither a savepoint nor a delete
  // follows.
  ASSERT_EQ(trace.statements().size(), 1u);
  EXPECT_TRUE(trace.statements()[0].starts_with("SELECT id FROM files"));
}

TEST_F(IndexRows, FailedRemoveLeavesEveryRow) {
  index("/x/Docs/a.txt");
  index("/x/Docs/b.txt");
  // Only the second file is refused, so the removal of the first has to be undone along with it.
  ASSERT_TRUE(db.exec("CREATE TEMP TRIGGER refuse BEFORE DELETE ON files WHEN old.path = '/x/Docs/b.txt' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto removed = index_remove(db, "/x/Docs");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "Kelbo could not save that. Try again in a moment.");
  EXPECT_EQ(count("SELECT count(*) FROM files"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM files_fts"), 2);
  EXPECT_TRUE(db.autocommit());
}

TEST_F(IndexRows, SubtreeTestIsAnIndexSearch) {
  // EXPLAIN QUERY PLAN runs no search and only describes it, so the parameter can stay unbound.
  auto plan = db.prepare("EXPLAIN QUERY PLAN SELECT id FROM files WHERE " + path_or_under("path", 1));
  ASSERT_TRUE(plan);
  int steps = 0;
  while (plan->step().value_or(false)) {
    // The fourth column describes the step. 'SCAN' would mean reading the table row by row, so
    // that each removal slows down as the index grows.
    auto detail = plan->text(3).value_or("");
    EXPECT_FALSE(detail.starts_with("SCAN")) << detail;
    ++steps;
  }
  // Without a single step the loop would check nothing and the test would pass for no reason.
  EXPECT_GT(steps, 0);
}

TEST_F(IndexRows, FailedRollbackIsLogged) {
  testing::LogCapture log;
  // Work that ends the whole transaction itself leaves nothing for the rollback to undo.
  auto outcome = in_savepoint(db, "index_write", [](sqlite::Connection& conn) -> Result<void> {
    // This ends the transaction and the savepoint with it, so the rollback in in_savepoint finds
    // no savepoint and fails.
    conn.exec("ROLLBACK").value();
    return fail(ErrorCode::Db, "failed");
  });
  ASSERT_FALSE(outcome);
  // The caller gets the error of the work itself, not that of the failed rollback, which goes only
  // to the log.
  EXPECT_EQ(outcome.error().message, "failed");
  auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().target, "kelbo_lib::index");
  EXPECT_EQ(lines.back().level, spdlog::level::debug);
  EXPECT_TRUE(lines.back().message.starts_with("index: the failed index_write was already rolled back: "))
      << lines.back().message;
}

TEST(PathText, NamesThatAreNotUtf8KeepTheirBytes) {
  EXPECT_EQ(path_text("/x/caf\xe9.txt"), "/x/caf\xe9.txt");
  EXPECT_NE(path_text("/x/caf\xe9.txt"), path_text("/x/caf\xe8.txt"));
}

}  // namespace
}  // namespace kelbo
