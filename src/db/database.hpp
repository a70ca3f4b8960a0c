#pragma once
// The db folder is storage's ground floor: the SQLite connection, the schema and what each table
// stores (settings, the search-name form), and the rebuild and carry-over of a damaged or earlier
// database. It names nothing of the index, the file changes or the views above it.
//
// The main database "kelbo.sqlite": opening with its connection settings, the schema, the quick
// check, the damage marker, the migrations, and the small statement helpers the rest of the
// program writes and reads with. None of these take the database lock: the caller holds the
// connection.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "error/error.hpp"

namespace kelbo {

inline constexpr std::string_view kDatabaseFileName = "kelbo.sqlite";
// Settings key written when the full check of a start found damage; the next opening refuses
// the file while it exists, so that the set-up rebuilds it.
inline constexpr std::string_view kDamageMarkerKey = "db_check_failed";

// What a rebuild of an unusable main database reports: whether every kept table (settings, pins,
// templates, journal) came over from the damaged copy.
struct Rebuilt {
  bool kept = true;
};

// The outcome of the set-up's opening step: the connection, and `rebuilt` when the file had to be
// replaced at this start (then the start counts as recovered).
struct DatabaseOpening {
  sqlite::Connection connection;
  std::optional<Rebuilt> rebuilt;

  bool recovered() const { return rebuilt.has_value(); }
};

// Opens (creating it when missing), configures, quick-checks, gives the schema, migrates and
// looks for the damage marker. Every failure is kind Db; the connection is closed on failure.
Result<sqlite::Connection> open_database(const std::filesystem::path& path);

// Brings an open main database up to date: the newer journal columns, the search table's prefix
// index and the one-time rewrite of search names with apostrophes. Called by open_database.
Result<void> migrate(sqlite::Connection& db);

// Column names of a table in the attached database `schema` ("main", "old"), in table order;
// empty for a table that does not exist. The two names are fixed names of this program and are
// put into the statement unquoted.
Result<std::vector<std::string>> table_columns(sqlite::Connection& db, std::string_view schema,
                                               std::string_view table);

// Prepares, binds ?1, ?2, ... in order, runs; answers the rows changed. Failures: db_write_error.
Result<std::int64_t> db_execute(sqlite::Connection& db, std::string_view sql,
                                std::initializer_list<sqlite::Param> params = {});

// Runs a statement with one text parameter; the library's failure is answered unmapped, for the
// caller to report.
sqlite::SqlResult<std::int64_t> execute_with_text(sqlite::Connection& db, std::string_view sql, std::string_view text);

// Runs one statement that takes no parameters (savepoint commands); one that declares
// parameters is refused. Failures: db_write_error.
Result<std::int64_t> execute_statement(sqlite::Connection& db, std::string_view sql);

// A settings value, or none when the key is absent. Failures: db_read_error.
Result<std::optional<std::string>> get_setting(sqlite::Connection& db, std::string_view key);
// Stores a settings value, replacing an earlier one. Failures: db_read_error.
Result<void> set_setting(sqlite::Connection& db, std::string_view key, std::string_view value);
// Removes a settings value; answers how many rows went (0 for a key that is absent). Failures:
// db_write_error.
Result<std::int64_t> delete_setting(sqlite::Connection& db, std::string_view key);

// True only when the file exists, opens and "PRAGMA integrity_check" answers "ok" first. Opens
// read-only and never creates the file; logs nothing.
bool database_is_healthy(const std::filesystem::path& path);

struct IdName {
  std::int64_t id = 0;
  std::string name;
};

// Steps a prepared (and bound) query whose first two columns are an integer id and a text name;
// the first row that fails to read ends it with that failure.
sqlite::SqlResult<std::vector<IdName>> read_id_name_rows(sqlite::Statement& query);

// Steps a prepared (and bound) query and collects its first column as text, in row order; a row
// whose first column is not text ends it with the invalid-type failure.
sqlite::SqlResult<std::vector<std::string>> collect_text_column(sqlite::Statement& query);

}  // namespace kelbo
