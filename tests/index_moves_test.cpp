// The index following the program's own moves and renames.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "index/index_moves.hpp"
#include "index/index_rows.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Fixture whose helpers write rows straight from invented facts, so tests can move paths such as
// /h/a.docx that are on no disk. Tests that need real files write them under tmp.
class IndexRelocate : public testing::MainDatabaseTest {
 protected:
  // Rows for a file that need not exist: the index only follows the facts.
  std::int64_t index(const fs::path& path, std::optional<std::string> content = "minutes of the meeting") {
    // The size 4321 and the time 1700000000 come back in the text row() builds, which is how a
    // test sees that a move left them alone.
    FileFacts facts{path, 4321, 1'700'000'000, 1'700'000'000, true};
    // The state has to be looked up first: index_write is handed the row found here and works from
    // it.
    auto row = indexed_state(db, facts);
    EXPECT_TRUE(row);
    auto id = index_write(db, facts, *row, content);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  // A failed ASSERT_TRUE leaves only this helper, so the calling test is marked as failed but
  // still runs its next line.
  void run(const std::string& sql) { ASSERT_TRUE(db.exec(sql)) << sql; }

  // Only one text column is collected, which is why callers join columns with || and cast bare
  // integers to TEXT. A failed read gives an empty list after the query itself was checked.
  std::vector<std::string> texts(const std::string& sql) {
    auto query = db.prepare(sql);
    EXPECT_TRUE(query) << sql;
    return collect_text_column(*query).value_or(std::vector<std::string>{});
  }

  // path|parent|name|ext|kind|group_key|size|modified|content_indexed|origin of one row, by id.
  std::string row(std::int64_t id) {
    // In SQL, joining NULL to a text makes the whole text NULL, so a missing origin label is
    // replaced by '-' to keep the other columns readable.
    auto rows = texts(
        "SELECT path || '|' || parent || '|' || name || '|' || ext || '|' || kind || '|' || group_key || '|' || size "
        "|| '|' || modified || '|' || content_indexed || '|' || ifnull(origin_label, '-') FROM files WHERE id = " +
        std::to_string(id));
    // An id without a row gives an empty string, which the stale row test relies on to see that a
    // row is gone.
    return rows.empty() ? "" : rows.front();
  }
};

TEST_F(IndexRelocate, TheProgramFactFollowsTheFileAtItsNewName) {
  // The files are on disk as they are after the move: the fact is read from the file at the new name.
  auto script = tmp.write("install", "#!/bin/sh\n");
  // The mode is replaced as a whole, so the execute bits are set before index_relocate looks at
  // the file.
  fs::permissions(script, static_cast<fs::perms>(0755), fs::perm_options::replace);
  // No file of this name is on disk here, and the row starts with program 0. The later 1 can
  // therefore come only from the move.
  auto id = index(tmp / "install.txt");
  auto program = [&] { return texts("SELECT CAST(program AS TEXT) FROM files WHERE id = " + std::to_string(id)); };
  ASSERT_EQ(program(), std::vector<std::string>{"0"});

  ASSERT_TRUE(index_relocate(db, tmp / "install.txt", script));
  EXPECT_EQ(program(), std::vector<std::string>{"1"});
  // Renaming keeps the execute bits, so the name is the only thing that differs when the fact
  // drops back to 0.
  fs::rename(script, tmp / "install.sh.txt");
  ASSERT_TRUE(index_relocate(db, script, tmp / "install.sh.txt"));
  EXPECT_EQ(program(), std::vector<std::string>{"0"}) << "a document's name makes it no program";
}

TEST_F(IndexRelocate, TheRowKeepsItsFactsAndTakesTheNewName) {
  auto id = index("/h/Downloads/minutes.docx");
  // These columns cannot be worked out from a path, so a move has to carry them over. The test has
  // one row, so the update needs no WHERE.
  run("UPDATE files SET origin_label = 'Gmail', origin_host = 'mail.google.com', downloaded_at = 5");
  run("INSERT INTO pins(path, created_at) VALUES('/h/Downloads/minutes.docx', 1)");
  run("INSERT INTO templates(path, name, created_at) VALUES('/h/Downloads/minutes.docx', 'Minutes', 1)");

  // Folder, stem, extension and letter case all change in one move, so each column derived from
  // the path has to be worked out again.
  auto moved = index_relocate(db, "/h/Downloads/minutes.docx", "/h/Documents/Board Minutes (2).PDF");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  // The group key holds a bar of its own: 'board minutes|pdf' is one column, made from 'Board
  // Minutes (2).PDF' by lowering the case and dropping the '(2)'. The size, time and label after
  // it are the old ones.
  EXPECT_EQ(row(id),
            "/h/Documents/Board Minutes (2).PDF|/h/Documents|Board Minutes (2).PDF|pdf|pdf|board minutes|pdf|4321|"
            "1700000000|1|Gmail");
  // The search row keeps the id of the file row as its rowid, and its text survives although there
  // is no file to read it from again.
  EXPECT_EQ(texts("SELECT rowid || ':' || content FROM files_fts WHERE files_fts MATCH 'board'"),
            std::vector<std::string>{std::to_string(id) + ":minutes of the meeting"});
  // The prefix 'name:' limits the match to the name column. Without it the word 'minutes' in the
  // content would match whatever the name was.
  EXPECT_TRUE(texts("SELECT name FROM files_fts WHERE files_fts MATCH 'name:minutes'").size() == 1)
      << "the new name is searchable at once";
  EXPECT_EQ(texts("SELECT path FROM pins"), std::vector<std::string>{"/h/Documents/Board Minutes (2).PDF"});
  EXPECT_EQ(texts("SELECT path FROM templates"), std::vector<std::string>{"/h/Documents/Board Minutes (2).PDF"});
}

TEST_F(IndexRelocate, NameKindAndGroupFollowTheNewName) {
  struct Case {
    const char* to;
    const char* kind;
    const char* group;
  };
  // The copy number '(2)' does not enter the key, so 'Report (2).docx' stays in the group
  // 'report|docx'. 'Teacher's notes' has no extension: its kind is 'other', its key ends at the
  // bar, and the apostrophe has become a space.
  for (auto [to, kind, group] : {Case{"/h/D/Report (2).docx", "word", "report|docx"},
                                 Case{"/h/D/Report.pdf", "pdf", "report|pdf"},
                                 Case{"/h/D/Teacher's notes", "other", "teacher s notes|"}}) {
    // Each case starts from the same old path, so the row left by the case before is cleared from
    // both tables.
    run("DELETE FROM files; DELETE FROM files_fts;");
    auto id = index("/h/D/Report.docx");
    // An error and a move that found no row both come out as false here, so the case needs a real
    // row to have moved.
    ASSERT_TRUE(index_relocate(db, "/h/D/Report.docx", to).value_or(false)) << to;
    EXPECT_EQ(texts("SELECT kind || ' ' || group_key FROM files WHERE id = " + std::to_string(id)),
              std::vector<std::string>{std::string(kind) + " " + group})
        << to;
  }
  // Only the row of the last case is left. A name with an apostrophe is stored twice, as written
  // and without the apostrophe, which puts the word 'Teachers' into the search text.
  EXPECT_EQ(texts("SELECT name FROM files_fts"), std::vector<std::string>{"Teacher's notes Teachers notes"});
}

TEST_F(IndexRelocate, WithoutARowStillMovesThePinAndTheTemplate) {
  run("INSERT INTO pins(path, created_at) VALUES('/h/a.docx', 1), ('/h/other.docx', 1)");
  run("INSERT INTO templates(path, name, created_at) VALUES('/h/a.docx', 'A', 1)");
  auto moved = index_relocate(db, "/h/a.docx", "/h/b.docx");
  ASSERT_TRUE(moved);
  // False is no error: it says that no file row was moved. The pin and the template are moved all
  // the same.
  EXPECT_FALSE(*moved);
  EXPECT_EQ(texts("SELECT path FROM pins ORDER BY path"), (std::vector<std::string>{"/h/b.docx", "/h/other.docx"}));
  EXPECT_EQ(texts("SELECT path FROM templates"), std::vector<std::string>{"/h/b.docx"});
}

TEST_F(IndexRelocate, OnlyTheExactPathMoves) {
  index("/h/Lessons/week1.docx");
  index("/h/lessons");  // a file whose path differs from the folder only in case
  // The old path is a prefix of one row and equals the other but for case. Neither counts as a
  // match, so both rows stay.
  auto moved = index_relocate(db, "/h/Lessons", "/h/Units");
  ASSERT_TRUE(moved);
  EXPECT_FALSE(*moved) << "a folder has no row of its own";
  EXPECT_EQ(texts("SELECT path FROM files ORDER BY path"),
            (std::vector<std::string>{"/h/Lessons/week1.docx", "/h/lessons"}));
}

TEST_F(IndexRelocate, AStaleRowAtTheNewPathGivesWay) {
  // The file now at the new path is the one that moved: rows still held there are of a file
  // that went while nothing watched.
  auto id = index("/h/a.docx");
  auto stale = index("/h/b.docx", "stale text");
  run("INSERT INTO pins(path, created_at) VALUES('/h/b.docx', 1)");
  run("INSERT INTO templates(path, name, created_at) VALUES('/h/a.docx', 'A', 1), ('/h/b.docx', 'B', 1)");
  auto moved = index_relocate(db, "/h/a.docx", "/h/b.docx");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(*moved);
  // '/h/b.docx' has nine characters, and the tenth is the bar. Including it proves that the path
  // ends there.
  EXPECT_EQ(row(id).substr(0, 10), "/h/b.docx|");
  EXPECT_EQ(row(stale), "");
  EXPECT_EQ(texts("SELECT rowid || ' ' || name FROM files_fts"), std::vector<std::string>{std::to_string(id) + " b.docx"});
  EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM files_fts WHERE files_fts MATCH 'stale'"), std::vector<std::string>{"0"});
  EXPECT_TRUE(texts("SELECT path FROM pins").empty()) << "the moved file was not pinned";
  // Both paths had a template. The one of the moved file, 'A', takes the place of 'B' instead of
  // clashing with it.
  EXPECT_EQ(texts("SELECT name || ' ' || path FROM templates"), std::vector<std::string>{"A /h/b.docx"});
}

TEST_F(IndexRelocate, AFailureUndoesEverything) {
  auto id = index("/h/a.docx");
  run("INSERT INTO pins(path, created_at) VALUES('/h/a.docx', 1)");
  // The trigger fires on updates only, so the insert below passes and the relocation is what gets
  // refused. ABORT undoes just the failing statement, so putting back the file row, the search
  // name and the pin takes a rollback around all the steps.
  run("CREATE TRIGGER refuse BEFORE UPDATE ON templates BEGIN SELECT RAISE(ABORT, 'refused'); END");
  run("INSERT INTO templates(path, name, created_at) VALUES('/h/a.docx', 'A', 1)");
  auto moved = index_relocate(db, "/h/a.docx", "/h/b.docx");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorCode::Db);
  EXPECT_EQ(row(id).substr(0, 10), "/h/a.docx|");
  EXPECT_EQ(texts("SELECT name FROM files_fts"), std::vector<std::string>{"a.docx"});
  EXPECT_EQ(texts("SELECT path FROM pins"), std::vector<std::string>{"/h/a.docx"});
}

TEST_F(IndexRelocate, TaskAttachmentsFollowUnlessTheTaskHoldsTheNewPathAlready) {
  run("ATTACH DATABASE ':memory:' AS todo");
  // The primary key forbids a task to hold one path twice, so a plain update would fail for a task
  // that already has the new path.
  run("CREATE TABLE todo.task_files(task_id INTEGER NOT NULL, path TEXT NOT NULL, PRIMARY KEY(task_id, path))");
  // Task 2 holds both paths, so its old attachment stays as it is. Task 1 gets the new path, and
  // task 3 has nothing to do with the move.
  run("INSERT INTO todo.task_files VALUES(1, '/h/a.docx'), (2, '/h/a.docx'), (2, '/h/b.docx'), (3, '/h/c.docx')");
  testing::LogCapture log;
  ASSERT_TRUE(index_relocate(db, "/h/a.docx", "/h/b.docx"));
  EXPECT_EQ(texts("SELECT task_id || ' ' || path FROM todo.task_files ORDER BY task_id, path"),
            (std::vector<std::string>{"1 /h/b.docx", "2 /h/a.docx", "2 /h/b.docx", "3 /h/c.docx"}));
  EXPECT_TRUE(log.messages("kelbo_lib::index").empty());
}

TEST_F(IndexRelocate, WithoutTheToDoListTheMoveStandsAndAWarningSaysSo) {
  auto id = index("/h/a.docx");
  testing::LogCapture log;
  auto moved = index_relocate(db, "/h/a.docx", "/h/b.docx");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(*moved);
  EXPECT_EQ(row(id).substr(0, 10), "/h/b.docx|");
  auto lines = log.messages("kelbo_lib::index");
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, because the reason follows after the colon.
  EXPECT_TRUE(lines[0].starts_with("task attachments not updated for /h/b.docx: ")) << lines[0];
}

// Takes over the helpers unchanged and gives these tests a suite name of their own.
class ReindexPath : public IndexRelocate {};

TEST_F(ReindexPath, AFolderUnderItsNewNameIsWalkedAndWritten) {
  auto a = tmp.write("Units/Unit 1/plan.txt", "fractions and decimals");
  auto b = tmp.write("Units/notes.txt", "notes");
  tmp.write("Units/.hidden.txt", "left out");
  tmp.write("Units/node_modules/x.txt", "left out");
  ASSERT_TRUE(reindex_path(db, tmp / "Units"));
  // Paths sort by bytes, where 'U' comes before 'n', so the plan in 'Unit 1' is listed ahead of
  // 'notes.txt'.
  EXPECT_EQ(texts("SELECT path FROM files ORDER BY path"), (std::vector<std::string>{a.string(), b.string()}));
  EXPECT_EQ(texts("SELECT content FROM files_fts WHERE files_fts MATCH 'fractions'"),
            std::vector<std::string>{"fractions and decimals"});
}

TEST_F(ReindexPath, GoneSkippedOrHiddenPathsLoseTheirRowsAndThoseUnderThem) {
  auto a = tmp.write("Gone/a.txt");
  auto b = tmp.write("node_modules/b.txt");
  auto c = tmp.write(".config/c.txt");
  // The helper writes rows without asking whether a path is to be skipped, so even the files in
  // node_modules and .config start out indexed.
  for (auto& file : {a, b, c}) index(file);
  index(tmp / "Gone");
  // Only this folder leaves the disk. The other two still exist and lose their rows because of
  // their names.
  fs::remove_all(tmp / "Gone");
  for (auto* path : {"Gone", "node_modules", ".config"}) ASSERT_TRUE(reindex_path(db, tmp / path)) << path;
  EXPECT_TRUE(texts("SELECT path FROM files").empty());
}

TEST_F(ReindexPath, AnUnchangedFileIsNotWrittenAgainAndAChangedOneIs) {
  auto file = tmp.write("plan.txt", "first text");
  ASSERT_TRUE(reindex_path(db, file));
  // This text is in no file, so it works as a marker: if the next call wrote the row again, 'first
  // text' would be back.
  run("UPDATE files_fts SET content = 'kept as it was'");
  ASSERT_TRUE(reindex_path(db, file));
  EXPECT_EQ(texts("SELECT content FROM files_fts"), std::vector<std::string>{"kept as it was"});

  // The new text has 19 bytes against 10, so the change shows in the size even if the modified
  // time is the same.
  tmp.write("plan.txt", "second, longer text");
  ASSERT_TRUE(reindex_path(db, file));
  EXPECT_EQ(texts("SELECT content FROM files_fts"), std::vector<std::string>{"second, longer text"});
}

}  // namespace
}  // namespace kelbo
