#include "db/database.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

#include "db/fts_counts.hpp"
#include "db/fts_name.hpp"
#include "log/log.hpp"

namespace kelbo {
namespace {

// Read and write, created when missing, URI names accepted, no per-connection mutex: the
// program serialises every use of its one connection through the database lock.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

// Every statement creates only what is missing, so an existing file keeps its tables; columns
// that an older file lacks are added by migrate (the full-text table is made beside it).
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS files (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  parent TEXT NOT NULL,
  name TEXT NOT NULL,
  ext TEXT NOT NULL,
  kind TEXT NOT NULL,
  size INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  origin_label TEXT,
  origin_host TEXT,
  downloaded_at INTEGER,
  group_key TEXT NOT NULL,
  content_indexed INTEGER NOT NULL DEFAULT 0,
  program INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS files_modified ON files(modified DESC);
CREATE INDEX IF NOT EXISTS files_parent ON files(parent);
CREATE INDEX IF NOT EXISTS files_group ON files(group_key);
CREATE INDEX IF NOT EXISTS files_downloaded ON files(downloaded_at DESC);
-- A file's date for the filters and the filtered list, newest first; equal dates keep id order.
CREATE INDEX IF NOT EXISTS files_date ON files(COALESCE(downloaded_at, modified) DESC);
-- The same per kind: the filtered list of one kind that has few files reads those alone, where the
-- date order read every file (a million rows, 0.7 s) to find none.
CREATE INDEX IF NOT EXISTS files_kind_date ON files(kind, COALESCE(downloaded_at, modified) DESC);
CREATE TABLE IF NOT EXISTS ops (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  src TEXT NOT NULL,
  dst TEXT,
  status TEXT NOT NULL,
  message TEXT,
  automatic INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS pins (
  path TEXT PRIMARY KEY,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS templates (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// The full-text table: file names and document text, case and diacritics folded, with a prefix
// index of every one-, two- and three-letter beginning, so that the first keystrokes of a search
// read one list instead of merging the lists of every word that begins so (and the search can read
// such a list range by range). Its results are the same.
constexpr std::string_view kSearchTableArguments =
    "name, content, tokenize = 'unicode61 remove_diacritics 2', prefix = '1 2 3'";

struct LaterColumn {
  std::string_view name;
  std::string_view type;
};

// Journal columns added after the first release, after `batch`, in this order.
constexpr std::array<LaterColumn, 11> kLaterJournalColumns = {{
    {"size", "INTEGER"},
    {"recycled_at", "INTEGER"},
    {"undone_at", "INTEGER"},
    {"undone_to", "TEXT"},
    {"stamp_lost", "INTEGER NOT NULL DEFAULT 0"},
    // The temporary copy a move or its undo made across drives, noted before it took the
    // target's name (older versions noted its device, inode, size and time instead).
    {"made_copy", "TEXT"},
    // The empty files a change (or its undo) put where a name had to be held for it: a JSON list
    // of {"at", "from"}, "from" being the file that was to take their place.
    {"placeholders", "TEXT"},
    // 1 while an undo of a done entry is under way: from the note of what it is about to do,
    // written before it touches a file, until its final mark or its failure.
    {"undoing", "INTEGER NOT NULL DEFAULT 0"},
    // The hidden name a file waits under between the two steps of a change of capitals (the
    // change's own, or its undo's).
    {"hidden_path", "TEXT"},
    // The mount points that hold the entry's paths, a JSON list: settling after an exit leaves the
    // entry as it is while one of them is not mounted, rather than read "nothing there" as "the
    // step did not happen".
    {"drives", "TEXT"},
    // Set while settling waits for a drive or folder it cannot reach: the mount point or folder.
    {"waiting_for", "TEXT"},
}};

// Index columns added after the first release. The rows of an older index read 0 for `program`
// until the next start's scan: it compares the fact with each file's, and rewrites the rows of
// the programs it finds.
constexpr std::array<LaterColumn, 1> kLaterFileColumns = {{
    {"program", "INTEGER NOT NULL DEFAULT 0"},
}};

constexpr std::string_view kFtsNameFormsKey = "fts_name_forms";

spdlog::logger& db_log() { return log::target("kelbo_lib::db"); }

// Whether a query answers at least one row.
sqlite::SqlResult<bool> has_row(sqlite::Connection& db, std::string_view sql,
                                std::initializer_list<sqlite::Param> params = {}) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(query.error());
  if (auto bound = query->bind_all(std::span(params.begin(), params.size())); !bound)
    return std::unexpected(bound.error());
  return query->step();
}

Result<void> add_batch_column(sqlite::Connection& db) {
  auto present = has_row(db, "SELECT 1 FROM pragma_table_info('ops') WHERE name = 'batch'");
  if (!present) return std::unexpected(db_read_error(present.error()));
  if (*present) return {};
  if (auto added = db.exec("ALTER TABLE ops ADD COLUMN batch TEXT; CREATE INDEX IF NOT EXISTS ops_batch ON ops(batch);");
      !added)
    return std::unexpected(db_read_error(added.error()));
  db_log().info("database: added ops.batch");
  return {};
}

// `table` is one of this file's own names, never outside text.
Result<void> add_later_columns(sqlite::Connection& db, std::string_view table, std::span<const LaterColumn> columns) {
  for (const auto& column : columns) {
    auto present = has_row(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2",
                           {std::string(table), std::string(column.name)});
    if (!present) return std::unexpected(db_read_error(present.error()));
    if (*present) continue;
    if (auto added = db.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column.name, column.type)); !added)
      return std::unexpected(db_read_error(added.error()));
    db_log().info("database: added {}.{}", table, column.name);
  }
  return {};
}

// A full-text table made with another prefix index, or none, is copied once into one made as the
// schema makes it now.
Result<void> add_search_prefix_index(sqlite::Connection& db) {
  auto present = has_row(db, "SELECT 1 FROM sqlite_master WHERE name = 'files_fts' AND instr(sql, ?1) > 0",
                         {std::string(kSearchTableArguments)});
  if (!present) return std::unexpected(db_read_error(present.error()));
  if (*present) return {};
  auto copied = db.exec(fmt::format(
      "SAVEPOINT search_prefix; CREATE VIRTUAL TABLE files_fts_prefixed USING fts5({}); INSERT INTO "
      "files_fts_prefixed(rowid, name, content) SELECT rowid, name, content FROM files_fts; DROP TABLE files_fts; "
      "ALTER TABLE files_fts_prefixed RENAME TO files_fts; RELEASE search_prefix;",
      kSearchTableArguments));
  if (!copied) {
    // Nothing of a failed copy stays; the start goes on with the failure like any other migration's.
    (void)db.exec("ROLLBACK TO search_prefix; RELEASE search_prefix;");
    return std::unexpected(db_read_error(copied.error()));
  }
  db_log().info("database: search index given its prefix index");
  return {};
}

// Names with an apostrophe were once stored in the search table as written only; store their
// doubled form once per database.
Result<void> rewrite_apostrophe_names(sqlite::Connection& db) {
  auto done = get_setting(db, kFtsNameFormsKey);
  if (!done) return std::unexpected(done.error());
  if (*done) return {};

  auto query = db.prepare("SELECT id, name FROM files WHERE name LIKE '%''%' OR name LIKE '%\u2019%' OR name LIKE '%\u2018%'");
  if (!query) return std::unexpected(db_read_error(query.error()));
  auto rows = read_id_name_rows(*query);
  if (!rows) return std::unexpected(db_read_error(rows.error()));
  auto update = db.prepare("UPDATE files_fts SET name = ?2 WHERE rowid = ?1");
  if (!update) return std::unexpected(db_read_error(update.error()));
  for (const auto& row : *rows) {
    update->reset();
    const sqlite::Param params[] = {row.id, fts_name_form(row.name)};
    if (auto bound = update->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
    if (auto ran = update->run(); !ran) return std::unexpected(db_read_error(ran.error()));
  }
  if (auto stored = set_setting(db, kFtsNameFormsKey, "1"); !stored) return stored;
  if (!rows->empty()) db_log().info("database: reindexed {} names with an apostrophe", rows->size());
  return {};
}

Result<void> configure_and_check(sqlite::Connection& db) {
  if (auto set = db.busy_timeout(kBusyTimeoutMs); !set) return std::unexpected(db_read_error(set.error()));
  for (std::string_view pragma :
       {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
    if (auto set = db.exec(pragma); !set) return std::unexpected(db_read_error(set.error()));
  }

  auto check = db.prepare("PRAGMA quick_check");
  if (!check) return std::unexpected(db_read_error(check.error()));
  auto row = check->step();
  if (!row) return std::unexpected(db_read_error(row.error()));
  if (!*row) return std::unexpected(db_read_error(sqlite::Error{SQLITE_ERROR, "quick check answered no row"}));
  auto verdict = check->text(0);
  if (!verdict) return std::unexpected(db_read_error(verdict.error()));
  if (*verdict != "ok") return fail(ErrorCode::Db, fmt::format("quick check: {}", *verdict));
  return {};
}

}  // namespace

Result<sqlite::Connection> open_database(const std::filesystem::path& path) {
  auto db = sqlite::Connection::open(path.string(), kOpenFlags);
  if (!db) return std::unexpected(db_read_error(db.error()));
  if (auto checked = configure_and_check(*db); !checked) return std::unexpected(checked.error());
  if (auto created = db->exec(kSchema); !created) return std::unexpected(db_read_error(created.error()));
  if (auto created = db->exec(fmt::format("CREATE VIRTUAL TABLE IF NOT EXISTS files_fts USING fts5({})",
                                          kSearchTableArguments));
      !created)
    return std::unexpected(db_read_error(created.error()));
  if (auto migrated = migrate(*db); !migrated) return std::unexpected(migrated.error());
  if (auto added = add_count_functions(*db); !added) return std::unexpected(db_read_error(added.error()));

  auto marker = get_setting(*db, kDamageMarkerKey);
  if (!marker) return std::unexpected(marker.error());
  if (*marker) return fail(ErrorCode::Db, fmt::format("the full check found damage (recorded at {})", **marker));
  return std::move(*db);
}

Result<void> migrate(sqlite::Connection& db) {
  if (auto done = add_batch_column(db); !done) return done;
  if (auto done = add_later_columns(db, "ops", kLaterJournalColumns); !done) return done;
  if (auto done = add_later_columns(db, "files", kLaterFileColumns); !done) return done;
  if (auto done = add_search_prefix_index(db); !done) return done;
  return rewrite_apostrophe_names(db);
}

Result<std::vector<std::string>> table_columns(sqlite::Connection& db, std::string_view schema,
                                               std::string_view table) {
  auto query = db.prepare(fmt::format("PRAGMA {}.table_info({})", schema, table));
  if (!query) return std::unexpected(db_read_error(query.error()));
  auto columns = sqlite::collect_rows(*query, [](const sqlite::Statement& row) { return row.text(1); });
  if (!columns) return std::unexpected(db_read_error(columns.error()));
  return std::move(*columns);
}

Result<std::int64_t> db_execute(sqlite::Connection& db, std::string_view sql,
                                std::initializer_list<sqlite::Param> params) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(db_write_error(statement.error()));
  if (auto bound = statement->bind_all(std::span(params.begin(), params.size())); !bound)
    return std::unexpected(db_write_error(bound.error()));
  auto changed = statement->run();
  if (!changed) return std::unexpected(db_write_error(changed.error()));
  return *changed;
}

sqlite::SqlResult<std::int64_t> execute_with_text(sqlite::Connection& db, std::string_view sql, std::string_view text) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  const sqlite::Param params[] = {std::string(text)};
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(bound.error());
  return statement->run();
}

Result<std::int64_t> execute_statement(sqlite::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(db_write_error(statement.error()));
  if (statement->parameter_count() != 0)
    return std::unexpected(db_write_error(
        sqlite::Error{SQLITE_RANGE, fmt::format("the statement takes {} parameters, none given",
                                                statement->parameter_count())}));
  auto changed = statement->run();
  if (!changed) return std::unexpected(db_write_error(changed.error()));
  return *changed;
}

Result<std::optional<std::string>> get_setting(sqlite::Connection& db, std::string_view key) {
  auto query = db.prepare("SELECT value FROM settings WHERE key = ?1");
  if (!query) return std::unexpected(db_read_error(query.error()));
  const sqlite::Param params[] = {std::string(key)};
  if (auto bound = query->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
  auto row = query->step();
  if (!row) return std::unexpected(db_read_error(row.error()));
  if (!*row) return std::optional<std::string>();
  auto value = query->text(0);
  if (!value) return std::unexpected(db_read_error(value.error()));
  return std::optional<std::string>(std::move(*value));
}

Result<void> set_setting(sqlite::Connection& db, std::string_view key, std::string_view value) {
  auto statement = db.prepare(
      "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!statement) return std::unexpected(db_read_error(statement.error()));
  const sqlite::Param params[] = {std::string(key), std::string(value)};
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
  if (auto ran = statement->run(); !ran) return std::unexpected(db_read_error(ran.error()));
  return {};
}

Result<std::int64_t> delete_setting(sqlite::Connection& db, std::string_view key) {
  auto removed = execute_with_text(db, "DELETE FROM settings WHERE key = ?1", key);
  if (!removed) return std::unexpected(db_write_error(removed.error()));
  return *removed;
}

bool database_is_healthy(const std::filesystem::path& path) {
  // Read-only and without create: testing a file must not bring it into being.
  auto db = sqlite::Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return false;
  auto check = db->prepare("PRAGMA integrity_check");
  if (!check) return false;
  auto row = check->step();
  if (!row || !*row) return false;
  auto verdict = check->text(0);
  return verdict && *verdict == "ok";
}

sqlite::SqlResult<std::vector<IdName>> read_id_name_rows(sqlite::Statement& query) {
  return sqlite::collect_rows(query, [](const sqlite::Statement& row) -> sqlite::SqlResult<IdName> {
    auto id = row.integer(0);
    if (!id) return std::unexpected(id.error());
    auto name = row.text(1);
    if (!name) return std::unexpected(name.error());
    return IdName{*id, std::move(*name)};
  });
}

sqlite::SqlResult<std::vector<std::string>> collect_text_column(sqlite::Statement& query) {
  return sqlite::collect_rows(query, [](const sqlite::Statement& row) { return row.text(0); });
}

}  // namespace kelbo
