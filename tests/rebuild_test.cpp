#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "db/rebuild.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// The user's rows in every kept table, and one indexed file, which a rebuild does not keep.
constexpr const char* kUserRows = R"sql(
  INSERT INTO settings(key, value) VALUES ('settings', '{"tourDone":true}');
  INSERT INTO pins(path, created_at) VALUES ('/d/a.pdf', 1), ('/d/b.docx', 2);
  INSERT INTO templates(id, path, name, created_at) VALUES (4, '/t/Form 137.xlsx', 'Form 137.xlsx', 3);
  INSERT INTO ops(id, kind, src, dst, status, created_at, batch, stamp_lost)
    VALUES (1, 'move', '/d/a', '/e/a', 'done', 10, 'move-1-0', 1), (2, 'rename', '/d/b', '/d/c', 'done', 11, NULL, 0),
           (3, 'recycle', '/d/x', NULL, 'failed', 12, NULL, 0);
  INSERT INTO files(id, path, parent, name, ext, kind, size, modified, group_key)
    VALUES (1, '/d/a.pdf', '/d', 'a.pdf', 'pdf', 'pdf', 1, 1, 'a|pdf');
)sql";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::int64_t count(sqlite::Connection& db, const std::string& sql) {
  auto query = db.prepare(sql);
  EXPECT_TRUE(query && *query->step()) << sql;
  return query->integer(0).value_or(-1);
}

std::vector<fs::path> set_aside_files(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("kelbo.damaged-")) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

class RebuildTest : public ::testing::Test {
 protected:
  fs::path db_path() const { return data.path() / "kelbo.sqlite"; }

  // A healthy main database holding the user's rows, plus `extra` SQL.
  void make_user_database(const std::string& extra = "") {
    auto db = open_database(db_path());
    ASSERT_TRUE(db) << db.error().message;
    auto filled = db->exec(std::string(kUserRows) + extra);
    ASSERT_TRUE(filled) << filled.error().message;
  }

  std::vector<std::string> db_warnings() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
      if (line.target == "kelbo_lib::db" && line.level == spdlog::level::warn) out.push_back(line.message);
    return out;
  }

  std::vector<std::string> kept_lines() const {
    std::vector<std::string> out;
    for (const auto& message : log.messages("kelbo_lib::db"))
      if (message.starts_with("database rebuild: kept")) out.push_back(message);
    return out;
  }

  void expect_user_rows_kept(sqlite::Connection& db) {
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings WHERE key = 'settings' AND value = '{\"tourDone\":true}'"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM pins"), 2);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM templates WHERE id = 4"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM ops"), 3);
    EXPECT_EQ(count(db, "SELECT stamp_lost FROM ops WHERE id = 1"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM files"), 0);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM settings WHERE key = 'db_check_failed'"), 0);
  }

  LogCapture log;
  testing::TempFolder data;
};

TEST_F(RebuildTest, DatabaseFailingItsQuickCheckIsRebuiltWithTheUserRows) {
  make_user_database();
  {
    // Damage that the quick check sees, in a table the program does not keep.
    auto db = sqlite::Connection::open(db_path().string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE junk(a); INSERT INTO junk VALUES (NULL); PRAGMA writable_schema = ON; "
                         "UPDATE sqlite_master SET sql = 'CREATE TABLE junk(a NOT NULL)' WHERE name = 'junk';"));
  }
  log.clear();

  auto opened = open_or_rebuild(data.path());
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->rebuilt);
  EXPECT_TRUE(opened->rebuilt->kept);
  EXPECT_TRUE(opened->recovered());
  expect_user_rows_kept(opened->connection);

  EXPECT_EQ(db_warnings(), std::vector<std::string>{"database at " + db_path().string() +
                                                    " is unusable (quick check: NULL value in junk.a); rebuilding"});
  EXPECT_EQ(kept_lines(), (std::vector<std::string>{
                              "database rebuild: kept 1 rows of settings", "database rebuild: kept 2 rows of pins",
                              "database rebuild: kept 1 rows of templates", "database rebuild: kept 3 rows of ops"}));
  auto aside = set_aside_files(data.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().ends_with(".sqlite"));
}

TEST_F(RebuildTest, DamageMarkerAloneCausesOneRebuild) {
  make_user_database("INSERT INTO settings(key, value) VALUES ('db_check_failed', '1700000000');");
  log.clear();

  {
    auto opened = open_or_rebuild(data.path());
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(opened->rebuilt);
    EXPECT_TRUE(opened->rebuilt->kept);
    expect_user_rows_kept(opened->connection);
    EXPECT_EQ(db_warnings().at(0), "database at " + db_path().string() +
                                       " is unusable (the full check found damage (recorded at 1700000000)); "
                                       "rebuilding");
    // The marker came over with the settings (2 rows) and was cleared afterwards.
    EXPECT_EQ(kept_lines().at(0), "database rebuild: kept 2 rows of settings");
  }

  log.clear();
  auto next = open_or_rebuild(data.path());
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->rebuilt);
  EXPECT_FALSE(next->recovered());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(RebuildTest, OldFileWithoutTemplatesKeepsTheRestButNotAll) {
  // An old, damaged file: no templates table, and a journal from before its newer columns.
  testing::make_damaged_database(db_path(), R"sql(
    CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    INSERT INTO settings VALUES ('settings', '{"tourDone":true}');
    CREATE TABLE pins(path TEXT PRIMARY KEY, created_at INTEGER NOT NULL);
    INSERT INTO pins VALUES ('/d/a.pdf', 1);
    CREATE TABLE ops(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, src TEXT NOT NULL, dst TEXT, status TEXT NOT NULL,
      message TEXT, automatic INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
    INSERT INTO ops(id, kind, src, status, created_at) VALUES (9, 'move', '/d/a', 'done', 10), (10, 'move', '/d/b', 'done', 11);
  )sql");
  log.clear();

  auto opened = open_or_rebuild(data.path());
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->rebuilt);
  EXPECT_FALSE(opened->rebuilt->kept);
  auto& db = opened->connection;
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM pins"), 1);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM ops WHERE batch IS NULL AND stamp_lost = 0 AND automatic = 0"), 2);
  EXPECT_EQ(count(db, "SELECT COUNT(*) FROM templates"), 0);

  auto warnings = db_warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1], "database rebuild: could not keep templates (templates: no columns in common)");
  EXPECT_EQ(kept_lines(), (std::vector<std::string>{"database rebuild: kept 1 rows of settings",
                                                    "database rebuild: kept 1 rows of pins",
                                                    "database rebuild: kept 2 rows of ops"}));
}

TEST_F(RebuildTest, FileThatIsNotADatabaseGivesAFreshFileWithNothingKept) {
  std::ofstream(db_path()) << std::string(4096, 'x');
  auto opened = open_or_rebuild(data.path());
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE(opened->rebuilt);
  EXPECT_FALSE(opened->rebuilt->kept);
  EXPECT_EQ(count(opened->connection, "SELECT COUNT(*) FROM settings WHERE key = 'fts_name_forms'"), 1);
  auto warnings = db_warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "database at " + db_path().string() +
                             " is unusable (Kelbo could not read its list right now. Try again in a moment.); "
                             "rebuilding");
  EXPECT_EQ(warnings[1], "database rebuild: the damaged copy could not be read (file is not a database)");
  EXPECT_EQ(read_text(set_aside_files(data.path()).at(0)), std::string(4096, 'x'));
}

TEST_F(RebuildTest, FailedFreshOpeningPutsTheDamagedFilesBack) {
  std::ofstream(db_path()) << "damaged main";
  std::ofstream(data / "kelbo.sqlite-wal") << "original wal";
  std::ofstream(data / "kelbo.sqlite-shm") << "original shm";

  // The fresh opening leaves files of its own at the live names before it fails.
  DatabaseOpener failing = [&](const fs::path& path) -> Result<sqlite::Connection> {
    std::ofstream(path) << "fresh main";
    std::ofstream(data / "kelbo.sqlite-wal") << "fresh wal";
    return fail(ErrorCode::Db, "the fresh file failed");
  };
  auto rebuilt = database_rebuild(data.path(), db_path(), AppError(ErrorCode::Db, "quick check: bad"), failing);
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().message, "the fresh file failed");

  EXPECT_EQ(read_text(db_path()), "damaged main");
  EXPECT_EQ(read_text(data / "kelbo.sqlite-wal"), "original wal");
  EXPECT_EQ(read_text(data / "kelbo.sqlite-shm"), "original shm");
  EXPECT_TRUE(set_aside_files(data.path()).empty());
  EXPECT_FALSE(fs::exists(data / "kelbo.rebuild")) << "nothing is left to finish";
  EXPECT_EQ(db_warnings(),
            (std::vector<std::string>{"database at " + db_path().string() + " is unusable (quick check: bad); rebuilding",
                                      "database rebuild: the fresh file could not be opened (the fresh file failed); "
                                      "the damaged copy is put back for the next start"}));
}

TEST_F(RebuildTest, FailedFreshOpeningLeavesNoSideFileOfItsOwnBesideTheOldDatabase) {
  // No log and no shared memory were there: the fresh file's own would be replayed into the old
  // database at the next start.
  std::ofstream(db_path()) << "damaged main";
  DatabaseOpener failing = [&](const fs::path& path) -> Result<sqlite::Connection> {
    std::ofstream(path) << "fresh main";
    std::ofstream(data / "kelbo.sqlite-wal") << "fresh wal";
    std::ofstream(data / "kelbo.sqlite-shm") << "fresh shm";
    return fail(ErrorCode::Db, "the fresh file failed");
  };
  ASSERT_FALSE(database_rebuild(data.path(), db_path(), AppError(ErrorCode::Db, "quick check: bad"), failing));

  EXPECT_EQ(read_text(db_path()), "damaged main");
  EXPECT_FALSE(fs::exists(data / "kelbo.sqlite-wal"));
  EXPECT_FALSE(fs::exists(data / "kelbo.sqlite-shm"));
  EXPECT_TRUE(set_aside_files(data.path()).empty());
}

TEST_F(RebuildTest, FailedFreshOpeningWhereNoDatabaseWasLeavesNothing) {
  std::ofstream(data / "kelbo.sqlite-wal") << "a log without its database";
  DatabaseOpener failing = [&](const fs::path& path) -> Result<sqlite::Connection> {
    std::ofstream(path) << "fresh main";
    std::ofstream(data / "kelbo.sqlite-wal") << "fresh wal";
    return fail(ErrorCode::Db, "the fresh file failed");
  };
  ASSERT_FALSE(database_rebuild(data.path(), db_path(), AppError(ErrorCode::Db, "cannot open"), failing));

  EXPECT_FALSE(fs::exists(db_path()));
  EXPECT_EQ(read_text(data / "kelbo.sqlite-wal"), "a log without its database");
  EXPECT_TRUE(set_aside_files(data.path()).empty());
}

TEST_F(RebuildTest, SideFileThatCannotBeSetAsideStaysAndIsNotConfusedOnPutBack) {
  std::ofstream(db_path()) << "damaged main";
  std::ofstream(data / "kelbo.sqlite-wal") << "original wal";
  // Files of that name are already there for every stamp this rebuild could pick: the log can be
  // neither renamed nor copied aside, and what stands there is not the rebuild's to delete.
  const auto now = static_cast<long long>(std::time(nullptr));
  for (long long stamp = now; stamp < now + 30; ++stamp)
    std::ofstream(data / ("kelbo.damaged-" + std::to_string(stamp) + ".sqlite-wal")) << "someone else's";

  DatabaseOpener failing = [](const fs::path&) -> Result<sqlite::Connection> {
    return fail(ErrorCode::Db, "the fresh file failed");
  };
  auto rebuilt = database_rebuild(data.path(), db_path(), AppError(ErrorCode::Db, "quick check: bad"), failing);
  ASSERT_FALSE(rebuilt);

  auto warnings = db_warnings();
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[1], "database rebuild: could not set " + (data / "kelbo.sqlite-wal").string() +
                             " aside (File exists) or copy it (File exists); the kept copy misses its last changes");
  EXPECT_EQ(read_text(db_path()), "damaged main");
  EXPECT_EQ(read_text(data / "kelbo.sqlite-wal"), "original wal");
  for (const auto& other : set_aside_files(data.path())) EXPECT_EQ(read_text(other), "someone else's") << other;
  EXPECT_EQ(set_aside_files(data.path()).size(), 30u);
}

TEST_F(RebuildTest, DatabaseThatCannotBeSetAsideEndsTheStartUntouched) {
  std::ofstream(db_path()) << "damaged main";
  std::ofstream(data / "kelbo.sqlite-wal") << "original wal";
  // Every set-aside name this rebuild could pick is taken, so the database cannot move.
  const auto now = static_cast<long long>(std::time(nullptr));
  for (long long stamp = now; stamp < now + 30; ++stamp)
    fs::create_directory(data / ("kelbo.damaged-" + std::to_string(stamp) + ".sqlite"));

  auto rebuilt = database_rebuild(data.path(), db_path(), AppError(ErrorCode::Db, "quick check: bad"));
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().kind, ErrorCode::AlreadyExists);
  EXPECT_FALSE(fs::exists(data / "kelbo.rebuild"));
  EXPECT_EQ(read_text(db_path()), "damaged main");
  EXPECT_EQ(read_text(data / "kelbo.sqlite-wal"), "original wal");
  EXPECT_EQ(log.messages("kelbo_lib::error"), std::vector<std::string>{"io: File exists (os error 17)"});
}

// Where a rebuild is killed: the fresh opening of the rebuild is replaced by one that ends the
// process with SIGKILL at that moment, before or after it made the fresh file, or, through the
// connection's change hook, in the middle of the kept rows or after the last of them.
enum class KillAt { BeforeTheFreshFile, AfterTheFreshFile, InTheJournalRows, AfterTheKeptRows };

// The change of the fresh file that ends the process: the `count`th of `operation` on `table`.
struct FatalChange {
  const char* table;
  int operation;
  int count;
};

void kill_at_change(void* watched, int operation, const char*, const char* table, sqlite3_int64) {
  auto* fatal = static_cast<FatalChange*>(watched);
  if (operation == fatal->operation && std::string_view(table) == fatal->table && --fatal->count == 0) ::raise(SIGKILL);
}

DatabaseOpener killing_opener(KillAt at) {
  return [at](const fs::path& path) -> Result<sqlite::Connection> {
    if (at == KillAt::BeforeTheFreshFile) ::raise(SIGKILL);
    auto fresh = open_database(path);
    if (!fresh) return fresh;
    if (at == KillAt::AfterTheFreshFile) ::raise(SIGKILL);
    // The second journal row, or the removal of the carried-over damage marker, which follows
    // the last kept table.
    static FatalChange fatal;
    fatal = at == KillAt::InTheJournalRows ? FatalChange{"ops", SQLITE_INSERT, 2} : FatalChange{"settings", SQLITE_DELETE, 1};
    sqlite3_update_hook(fresh->handle(), kill_at_change, &fatal);
    return fresh;
  };
}

// Runs the rebuild in a child process that the opener kills; answers whether it died by SIGKILL.
bool rebuild_killed(const fs::path& data_folder, KillAt at) {
  const pid_t child = ::fork();
  if (child == 0) {
    const fs::path db_path = data_folder / "kelbo.sqlite";
    auto opened = open_database(db_path);
    if (opened) ::_exit(3);  // the file must be unusable for the rebuild to begin
    (void)database_rebuild(data_folder, db_path, opened.error(), killing_opener(at));
    ::_exit(4);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// A kill anywhere between setting the damaged file aside and the end of the rebuild loses none of
// the user's rows: the next start finishes the rebuild from the set-aside copy, says so as a
// rebuild, and the start after that opens the fresh file as it is.
TEST_F(RebuildTest, ARebuildCutShortByAKillIsFinishedAtTheNextStart) {
  const std::pair<KillAt, const char*> cases[] = {
      {KillAt::BeforeTheFreshFile, "before the fresh file"},
      {KillAt::AfterTheFreshFile, "after the fresh file"},
      {KillAt::InTheJournalRows, "in the journal rows"},
      {KillAt::AfterTheKeptRows, "after the kept rows"},
  };
  for (const auto& [at, when] : cases) {
    SCOPED_TRACE(when);
    for (const auto& entry : fs::directory_iterator(data.path())) fs::remove_all(entry.path());
    make_user_database("INSERT INTO settings(key, value) VALUES ('db_check_failed', '1700000000');");
    ASSERT_TRUE(rebuild_killed(data.path(), at));
    log.clear();

    auto opened = open_or_rebuild(data.path());
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_TRUE(opened->rebuilt);
    EXPECT_TRUE(opened->recovered());
    EXPECT_TRUE(opened->rebuilt->kept);
    expect_user_rows_kept(opened->connection);
    auto aside = set_aside_files(data.path());
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(db_warnings().at(0), "database rebuild of " + db_path().string() + " was cut short; finishing it from " +
                                       aside.front().string());
    EXPECT_EQ(std::count_if(aside.begin(), aside.end(), [](const fs::path& p) { return p.extension() == ".sqlite"; }), 1)
        << "one set-aside database, the one the cut-short rebuild made";

    log.clear();
    auto next = open_or_rebuild(data.path());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->rebuilt);
    expect_user_rows_kept(next->connection);
    EXPECT_TRUE(log.lines().empty());
  }
}

// A note of a rebuild whose set-aside copy is not there (the kill came before the damaged file
// left its name), or that names no copy at all, is dropped and the database opens as usual.
TEST_F(RebuildTest, ANoteOfARebuildWithoutItsCopyIsDropped) {
  make_user_database();
  const std::string notes[] = {"kelbo.damaged-1700000000.sqlite\n", "../kelbo.sqlite\n", ""};
  for (const auto& note : notes) {
    std::ofstream(data / "kelbo.rebuild") << note;
    log.clear();
    auto opened = open_or_rebuild(data.path());
    ASSERT_TRUE(opened) << note;
    EXPECT_FALSE(opened->rebuilt) << note;
    EXPECT_EQ(count(opened->connection, "SELECT COUNT(*) FROM pins"), 2) << note;
    EXPECT_FALSE(fs::exists(data / "kelbo.rebuild")) << note;
    EXPECT_TRUE(db_warnings().empty()) << note;
  }
}

TEST_F(RebuildTest, DataFolderThatIsAFileEndsTheStart) {
  std::ofstream(data / "data") << "not a folder";
  auto opened = open_or_rebuild(data / "data");
  ASSERT_FALSE(opened);
  EXPECT_EQ(log.messages("kelbo_lib::error").size(), 1u);
  EXPECT_TRUE(db_warnings().empty());
}

}  // namespace
}  // namespace kelbo
