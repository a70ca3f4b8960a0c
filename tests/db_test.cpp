/*
 * Opens SQLite files in many states through open_database and checks the schema, the settings and
 * the log lines that come out. Files are fresh, left by an older layout, damaged, or no database
 * at all; the old ones are built by hand with make_database and then upgraded by the open. The log
 * is part of what is tested: an upgrade step logs its line once, and a second open of the same
 * file must log nothing. Tests therefore clear the captured log after their setup. The later tests
 * cover the statement, settings and row-reading helpers on an opened database.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

using testing::LogCapture;

// In the order the columns are added, since whole lists are compared. A new file logs them too:
// its journal starts with eight columns and these twelve are added, giving the twenty the first
// test expects.
const std::vector<std::string> kAddedJournalColumns = {
    "database: added ops.batch",     "database: added ops.size",      "database: added ops.recycled_at",
    "database: added ops.undone_at", "database: added ops.undone_to", "database: added ops.stamp_lost",
    "database: added ops.made_copy", "database: added ops.placeholders", "database: added ops.undoing",
    "database: added ops.hidden_path", "database: added ops.drives", "database: added ops.waiting_for",
};

std::string pragma_text(sqlite::Connection& db, const std::string& pragma) {
  auto query = db.prepare("PRAGMA " + pragma);
  EXPECT_TRUE(query && *query->step()) << pragma;
  auto value = query->text(0);
  // A value that does not read as text is read as an integer and spelled out; -1 stands for one
  // that reads as neither.
  if (value) return *value;
  return std::to_string(query->integer(0).value_or(-1));
}

// GoogleTest builds a new fixture for each test, so no test sees the database file or the log
// lines of another.
class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return dir / "kelbo.sqlite"; }

  // Declared before the folder, so it is destroyed after it and still captures while the folder is
  // removed.
  LogCapture log;
  testing::TempFolder dir;
};

TEST_F(DatabaseTest, FreshOpenCreatesTheSchemaAndLogsTheJournalColumns) {
  auto db = open_database(db_path());
  ASSERT_TRUE(db) << db.error().message;

  // Tables and indexes are looked up alike, by name.
  for (std::string_view name : {"files", "files_fts", "ops", "pins", "templates", "settings", "files_modified",
                                "files_parent", "files_group", "files_downloaded", "ops_batch"})
    EXPECT_TRUE(testing::schema_has(*db, name)) << name;
  // Order matters here: SQLite appends an added column at the end, so the first eight come from
  // the creation and the rest follow the order of the log lines.
  EXPECT_EQ(*table_columns(*db, "main", "ops"),
            (std::vector<std::string>{"id", "kind", "src", "dst", "status", "message", "automatic", "created_at",
                                      "batch", "size", "recycled_at", "undone_at", "undone_to", "stamp_lost",
                                      "made_copy", "placeholders", "undoing", "hidden_path", "drives", "waiting_for"}));
  EXPECT_EQ(*table_columns(*db, "main", "files"),
            (std::vector<std::string>{"id", "path", "parent", "name", "ext", "kind", "size", "modified",
                                      "origin_label", "origin_host", "downloaded_at", "group_key", "content_indexed",
                                      "program"}));
  // The tokenizer folds case and accents; the prefix lengths let searches for one, two or three
  // typed letters use an index of their own.
  EXPECT_NE(testing::schema_sql(*db, "files_fts").find("tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2 3'"),
            std::string::npos);

  // WAL mode is stored in the file, but the other three belong to the connection and have to be
  // set at each open. A synchronous value of 1 is NORMAL, and the busy timeout is in milliseconds,
  // so a locked database is waited on for five seconds.
  EXPECT_EQ(pragma_text(*db, "journal_mode"), "wal");
  EXPECT_EQ(pragma_text(*db, "synchronous"), "1");
  EXPECT_EQ(pragma_text(*db, "foreign_keys"), "1");
  EXPECT_EQ(pragma_text(*db, "busy_timeout"), "5000");

  // The outer dereference takes the result, the inner one the optional value. A new file is marked
  // as rewritten from the start, so later opens have no names to go through.
  EXPECT_EQ(**get_setting(*db, "fts_name_forms"), "1");
  EXPECT_EQ(log.messages("kelbo_lib::db"), kAddedJournalColumns);
  // Together with the count below, this rules out warnings and lines from other loggers, which the
  // comparison above would not see.
  for (const auto& line : log.lines()) EXPECT_EQ(line.level, spdlog::level::info) << line.message;
  EXPECT_EQ(log.lines().size(), kAddedJournalColumns.size());
}

TEST_F(DatabaseTest, SecondOpenLogsNothing) {
  // The connection is a temporary and is gone before the log is cleared, so the second open meets
  // a finished file.
  ASSERT_TRUE(open_database(db_path()));
  log.clear();
  auto db = open_database(db_path());
  ASSERT_TRUE(db);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(**get_setting(*db, "fts_name_forms"), "1");
}

// One older layout of the journal and what opening it should do. The table text carries no closing
// semicolon, as the test appends one with its INSERT.
struct OldJournalCase {
  std::string name;
  std::string ops_table;
  std::vector<std::string> lines;
  // True only where the open itself adds the batch column, because the index is made along with
  // it.
  bool batch_index;
};

TEST_F(DatabaseTest, OldJournalGetsOnlyTheMissingColumns) {
  // Left without its closing parenthesis so that each case can either close it or go on with more
  // columns.
  const std::string first_release =
      "CREATE TABLE ops (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, src TEXT NOT NULL, dst TEXT, status TEXT NOT "
      "NULL, message TEXT, automatic INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL";
  const OldJournalCase cases[] = {
      {"first-release.sqlite", first_release + ")", kAddedJournalColumns, true},
      {"no-stamp-lost.sqlite",
       first_release + ", batch TEXT, size INTEGER, recycled_at INTEGER, undone_at INTEGER, undone_to TEXT)",
       {"database: added ops.stamp_lost", "database: added ops.made_copy", "database: added ops.placeholders",
        "database: added ops.undoing", "database: added ops.hidden_path", "database: added ops.drives",
        "database: added ops.waiting_for"},
       false},
      {"no-undoing.sqlite",
       first_release + ", batch TEXT, size INTEGER, recycled_at INTEGER, undone_at INTEGER, undone_to TEXT, "
                       "stamp_lost INTEGER NOT NULL DEFAULT 0, made_copy TEXT, placeholders TEXT)",
       {"database: added ops.undoing", "database: added ops.hidden_path", "database: added ops.drives",
        "database: added ops.waiting_for"},
       false},
  };
  for (const auto& c : cases) {
    auto path = dir / c.name;
    // The row fills only columns that all three layouts have, so the same INSERT works for each of
    // them.
    testing::make_database(path, c.ops_table + "; INSERT INTO ops(id, kind, src, status, created_at) VALUES(7, "
                                               "'move', '/d/a.pdf', 'done', 1700000000);");
    log.clear();
    auto db = open_database(path);
    ASSERT_TRUE(db) << c.name << ": " << db.error().message;
    EXPECT_EQ(log.messages("kelbo_lib::db"), c.lines) << c.name;
    // An existing batch column is taken as it is: its index is not looked for.
    EXPECT_EQ(testing::schema_has(*db, "ops_batch"), c.batch_index) << c.name;
    // The old row must survive and read sensible values in columns it was written without: NULL
    // for batch, 0 for stamp_lost and undoing.
    auto row = db->prepare("SELECT id, src, batch, stamp_lost, undoing FROM ops");
    ASSERT_TRUE(row && *row->step());
    EXPECT_EQ(*row->integer(0), 7);
    EXPECT_EQ(*row->text(1), "/d/a.pdf");
    EXPECT_EQ(*row->optional_text(2), std::nullopt);
    EXPECT_EQ(*row->integer(3), 0);
    EXPECT_EQ(*row->integer(4), 0) << "an entry of an older journal is no undo under way";
  }
}

TEST_F(DatabaseTest, OldIndexGetsTheProgramColumnAndItsRowsReadNoProgram) {
  // An index from before the program fact, with its search names already rewritten.
  testing::make_database(db_path(), R"sql(
    CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent TEXT NOT NULL, name TEXT NOT NULL,
      ext TEXT NOT NULL, kind TEXT NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL, origin_label TEXT,
      origin_host TEXT, downloaded_at INTEGER, group_key TEXT NOT NULL, content_indexed INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO settings VALUES ('fts_name_forms', '1');
    INSERT INTO files VALUES (1, '/d/setup-tool', '/d', 'setup-tool', '', 'other', 1, 1, NULL, NULL, NULL, 'k', 0);
  )sql");

  auto db = open_database(db_path());
  ASSERT_TRUE(db) << db.error().message;
  auto columns = *table_columns(*db, "main", "files");
  // The column list is read before the row, and the new column is expected last because SQLite can
  // only append it.
  EXPECT_EQ(columns.back(), "program");
  auto row = db->prepare("SELECT program FROM files WHERE id = 1");
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(*row->integer(0), 0);
  // The file also lacks the journal, so its column lines are logged too; the test counts the one
  // line it is about instead of comparing the whole list.
  auto lines = log.messages("kelbo_lib::db");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "database: added files.program"), 1) << lines.size();

  log.clear();
  ASSERT_TRUE(open_database(db_path()));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DatabaseTest, ApostropheNamesAreRewrittenOnce) {
  // An older index: search names stored as written, and no record of the rewrite.
  testing::make_database(db_path(), R"sql(
    CREATE TABLE files (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent TEXT NOT NULL, name TEXT NOT NULL,
      ext TEXT NOT NULL, kind TEXT NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL, origin_label TEXT,
      origin_host TEXT, downloaded_at INTEGER, group_key TEXT NOT NULL, content_indexed INTEGER NOT NULL DEFAULT 0);
    CREATE VIRTUAL TABLE files_fts USING fts5(name, content, tokenize = 'unicode61 remove_diacritics 2');
    INSERT INTO files VALUES (1, '/d/Teacher''s Guide.docx', '/d', 'Teacher''s Guide.docx', 'docx', 'word', 1, 1,
      NULL, NULL, NULL, 'k', 0);
    INSERT INTO files VALUES (2, '/d/Plain.docx', '/d', 'Plain.docx', 'docx', 'word', 1, 1, NULL, NULL, NULL, 'k', 0);
    INSERT INTO files VALUES (3, '/d/Ana’s Plan.pdf', '/d', 'Ana’s Plan.pdf', 'pdf', 'pdf', 1, 1, NULL, NULL, NULL,
      'k', 0);
    INSERT INTO files VALUES (4, '/d/‘Quote.txt', '/d', '‘Quote.txt', 'txt', 'other', 1, 1, NULL, NULL, NULL, 'k', 0);
    INSERT INTO files_fts(rowid, name, content) SELECT id, name, '' FROM files;
  )sql");

  auto db = open_database(db_path());
  ASSERT_TRUE(db) << db.error().message;
  // Rowids here are the ids of the files, so this order matches the INSERTs above.
  auto names = db->prepare("SELECT name FROM files_fts ORDER BY rowid");
  ASSERT_TRUE(names);
  // A name with an apostrophe is kept and followed by a second form without it. The straight, the
  // right and the left single quote all count; Plain.docx has none and stays as it was, which
  // makes three rewritten names out of four.
  EXPECT_EQ(*collect_text_column(*names),
            (std::vector<std::string>{"Teacher's Guide.docx Teachers Guide.docx", "Plain.docx",
                                      "Ana’s Plan.pdf Anas Plan.pdf", "‘Quote.txt Quote.txt"}));
  auto lines = log.messages("kelbo_lib::db");
  ASSERT_FALSE(lines.empty());
  // The rewrite comes last, after the added columns and the remade search table have logged their
  // lines.
  EXPECT_EQ(lines.back(), "database: reindexed 3 names with an apostrophe");
  // The tokenizer splits Teacher's into "teacher" and "s", so only the added form can answer a
  // search for "teachers".
  auto found = db->prepare("SELECT rowid FROM files_fts WHERE files_fts MATCH 'teachers'");
  ASSERT_TRUE(found && *found->step());
  EXPECT_EQ(*found->integer(0), 1);

  // Once done, the rewrite never runs again on this file.
  ASSERT_TRUE(db_execute(*db, "UPDATE files_fts SET name = 'Teacher''s Guide.docx' WHERE rowid = 1"));
  log.clear();
  auto again = open_database(db_path());
  ASSERT_TRUE(again);
  EXPECT_TRUE(log.lines().empty());
  auto kept = again->prepare("SELECT name FROM files_fts WHERE rowid = 1");
  ASSERT_TRUE(kept && *kept->step());
  // The name put back by hand keeps its single form, which shows that the stored setting decides
  // and not a look at the names.
  EXPECT_EQ(*kept->text(0), "Teacher's Guide.docx");
}

// A table without a prefix index and one with the earlier one- and two-letter index are both made
// again with today's, their rows kept, once.
TEST_F(DatabaseTest, OldSearchTableGetsItsPrefixIndexAndKeepsItsRows) {
  for (std::string_view prefix : {"", ", prefix = '1 2'"}) {
    // Both rounds use the same path, so the file of the round before has to go before another is
    // built.
    std::filesystem::remove(db_path());
    testing::make_database(db_path(), fmt::format(R"sql(
      CREATE VIRTUAL TABLE files_fts USING fts5(name, content, tokenize = 'unicode61 remove_diacritics 2'{});
      INSERT INTO files_fts(rowid, name, content) VALUES (7, 'Plan.docx', 'photosynthesis of plants'),
        (9, 'Élève.pdf', '');
    )sql", prefix));
    log.clear();
    auto db = open_database(db_path());
    ASSERT_TRUE(db) << db.error().message;
    EXPECT_NE(testing::schema_sql(*db, "files_fts").find("prefix = '1 2 3'"), std::string::npos) << prefix;
    // No table of this name may be left beside the remade one.
    EXPECT_FALSE(testing::schema_has(*db, "files_fts_prefixed"));
    auto lines = log.messages("kelbo_lib::db");
    EXPECT_EQ(std::ranges::count(lines, "database: search index given its prefix index"), 1) << prefix;

    // Rowids have to survive the copy, gaps included, since they tie a search hit to its file; 7
    // and 9 would show any renumbering.
    auto rows = db->prepare("SELECT rowid, name, content FROM files_fts ORDER BY rowid");
    ASSERT_TRUE(rows && *rows->step());
    EXPECT_EQ(*rows->integer(0), 7);
    EXPECT_EQ(*rows->text(2), "photosynthesis of plants");
    ASSERT_TRUE(*rows->step());
    EXPECT_EQ(*rows->text(1), "Élève.pdf");
    // Covers one, two, three and four letters, the last longer than any indexed prefix, and a
    // search limited to the name column. Each matches one row: "pl" hits both Plan and plants, but
    // in the same row, and "e" finds Élève because accents are folded.
    for (const char* query : {"\"pl\"*", "\"e\"*", "\"pho\"*", "\"plan\"*", "name : (\"el\"*)"}) {
      auto found = db->prepare("SELECT count(*) FROM files_fts WHERE files_fts MATCH ?1");
      ASSERT_TRUE(found && found->bind(1, std::string(query)) && *found->step());
      EXPECT_EQ(*found->integer(0), 1) << query;
    }

    log.clear();
    ASSERT_TRUE(open_database(db_path()));
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST_F(DatabaseTest, FileThatIsNotADatabaseIsRefused) {
  // The stream is a temporary, so the bytes are written out and the file closed before the open.
  // They lack the header SQLite looks for.
  std::ofstream(db_path()) << std::string(4096, 'x');
  auto db = open_database(db_path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind, ErrorCode::Db);
  // The caller gets the general message, while SQLite's own words go only to the log.
  EXPECT_EQ(db.error().message, messages::kDbRead);
  EXPECT_EQ(log.messages("kelbo_lib::error"), std::vector<std::string>{"database read: file is not a database"});
}

TEST_F(DatabaseTest, FailedQuickCheckIsRefusedWithItsFirstLine) {
  testing::make_damaged_database(db_path());
  auto db = open_database(db_path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind, ErrorCode::Db);
  // Here the first finding of the check is itself the message, unlike the general one for a file
  // that cannot be read.
  EXPECT_EQ(db.error().message, "quick check: NULL value in junk.a");
  EXPECT_FALSE(db.error().path);
}

TEST_F(DatabaseTest, DamageMarkerIsRefused) {
  {
    // The file is sound; only the setting makes the next open refuse it. The block ends the first
    // connection before that, and the stored value is quoted in the message.
    auto db = open_database(db_path());
    ASSERT_TRUE(db);
    ASSERT_TRUE(set_setting(*db, "db_check_failed", "1700000000"));
  }
  auto db = open_database(db_path());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().kind, ErrorCode::Db);
  EXPECT_EQ(db.error().message, "the full check found damage (recorded at 1700000000)");
}

TEST_F(DatabaseTest, HealthCheckNeverCreatesAndLogsNothing) {
  {
    auto db = open_database(dir / "tasks.sqlite");
    ASSERT_TRUE(db);
  }
  std::ofstream(dir / "text.sqlite") << std::string(4096, 'x');
  testing::make_damaged_database(dir / "damaged.sqlite");
  // Creating the first database logged its journal columns, which would hide whether the health
  // check logs anything.
  log.clear();

  EXPECT_TRUE(database_is_healthy(dir / "tasks.sqlite"));
  EXPECT_FALSE(database_is_healthy(dir / "missing.sqlite"));
  // SQLite creates a missing file by default when it opens one, so a false answer alone would not
  // prove that nothing was made.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));
  EXPECT_FALSE(database_is_healthy(dir / "text.sqlite"));
  EXPECT_FALSE(database_is_healthy(dir / "damaged.sqlite"));
  EXPECT_FALSE(database_is_healthy(dir.path()));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DatabaseTest, SettingsRoundTrip) {
  auto db = open_database(db_path());
  ASSERT_TRUE(db);
  // A key that was never set is a success holding no value, not an error. The second write below
  // replaces the first.
  EXPECT_EQ(*get_setting(*db, "reminded_on"), std::nullopt);
  ASSERT_TRUE(set_setting(*db, "reminded_on", "2025-01-06"));
  ASSERT_TRUE(set_setting(*db, "reminded_on", "2025-01-07"));
  EXPECT_EQ(**get_setting(*db, "reminded_on"), "2025-01-07");
}

TEST_F(DatabaseTest, StatementHelpers) {
  auto db = open_database(db_path());
  ASSERT_TRUE(db);
  log.clear();

  // ?2 is used twice but counts once, so three values fill two rows. The result is the number of
  // rows changed.
  auto inserted = db_execute(*db, "INSERT INTO pins(path, created_at) VALUES(?1, ?2), (?3, ?2)",
                             {std::string("/d/a.pdf"), std::int64_t{5}, std::string("/d/b.pdf")});
  ASSERT_TRUE(inserted);
  EXPECT_EQ(*inserted, 2);

  // The count is checked against the statement; the caller sees the general write message and the
  // log gets the detail.
  auto miscounted = db_execute(*db, "DELETE FROM pins WHERE path = ?1", {});
  ASSERT_FALSE(miscounted);
  EXPECT_EQ(miscounted.error().message, messages::kDbWrite);
  auto broken = db_execute(*db, "DELETE FROM nowhere");
  ASSERT_FALSE(broken);
  EXPECT_EQ(log.messages("kelbo_lib::error"),
            (std::vector<std::string>{"database write: wrong number of parameters: the statement takes 1, 0 given",
                                      "database write: no such table: nowhere"}));

  // Unmapped: the caller decides how to report it, so nothing is logged.
  log.clear();
  auto deleted = execute_with_text(*db, "DELETE FROM pins WHERE path = ?1", "/d/a.pdf");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1);
  // SQLite can create a missing file but not its folder, so the attach fails, and its own text
  // reaches the caller.
  auto attach = execute_with_text(*db, "ATTACH DATABASE ?1 AS other", (dir / "no-folder" / "x.sqlite").string());
  ASSERT_FALSE(attach);
  EXPECT_EQ(attach.error().message, "unable to open database: " + (dir / "no-folder" / "x.sqlite").string());
  EXPECT_TRUE(log.lines().empty());

  ASSERT_TRUE(execute_statement(*db, "SAVEPOINT index_write"));
  ASSERT_TRUE(execute_statement(*db, "RELEASE index_write"));
  // SQLite would treat an unbound parameter as NULL, match no row and report success; the helper
  // refuses the statement instead.
  auto with_parameter = execute_statement(*db, "DELETE FROM pins WHERE path = ?1");
  ASSERT_FALSE(with_parameter);
  EXPECT_EQ(with_parameter.error().kind, ErrorCode::Db);
  EXPECT_EQ(with_parameter.error().message, messages::kDbWrite);
}

TEST_F(DatabaseTest, RowReadersStopAtTheFirstBadRow) {
  auto db = open_database(db_path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(id, name); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, NULL), (4, 'd');"));

  // Leaves out row 3, so the third row read is the one with id 4.
  auto good = db->prepare("SELECT id, name FROM t WHERE name IS NOT NULL ORDER BY id");
  ASSERT_TRUE(good);
  auto rows = read_id_name_rows(*good);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ(rows->at(2).id, 4);
  EXPECT_EQ(rows->at(2).name, "d");

  auto with_null = db->prepare("SELECT id, name FROM t ORDER BY id");
  ASSERT_TRUE(with_null);
  auto failed = read_id_name_rows(*with_null);
  ASSERT_FALSE(failed);
  // Rows 1 and 2 were read before the NULL, but no partial list comes back. The index counts from
  // zero, and the last word is the column's own name.
  EXPECT_EQ(failed.error().message, "invalid column type Null at index 1, name name");

  auto names = db->prepare("SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(names);
  EXPECT_FALSE(collect_text_column(*names));
  auto ids = db->prepare("SELECT id FROM t");
  ASSERT_TRUE(ids);
  // Integers are refused as well, not turned into text.
  EXPECT_FALSE(collect_text_column(*ids));
}

TEST_F(DatabaseTest, TableColumnsOfAnAttachedDatabase) {
  testing::make_database(dir / "old.sqlite", "CREATE TABLE pins(path TEXT PRIMARY KEY, created_at INTEGER)");
  auto db = open_database(db_path());
  ASSERT_TRUE(db);
  ASSERT_TRUE(execute_with_text(*db, "ATTACH DATABASE ?1 AS old", (dir / "old.sqlite").string()));
  EXPECT_EQ(*table_columns(*db, "old", "pins"), (std::vector<std::string>{"path", "created_at"}));
  // A missing table gives an empty list, not an error. The main database does have a table called
  // templates, so this also shows that the lookup stays within the named schema.
  EXPECT_EQ(*table_columns(*db, "old", "templates"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelbo
