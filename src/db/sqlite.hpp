#pragma once
// A thin owner of the SQLite C API: a connection, a prepared statement with bind, step and
// typed column reads, and the library's failure as a plain value. Mapping a failure to the
// user's sentence is the caller's job (db_read_error / db_write_error).

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace kelbo::sqlite {

// A failure of the library: its result code and its own text ("file is not a database").
struct Error {
  int code = SQLITE_ERROR;
  std::string message;
};

template <class T>
using SqlResult = std::expected<T, Error>;

// A pointer for an SQL function of this program (sqlite3_bind_pointer): SQL sees a null, and only a
// function that asks for the same type name gets the pointer back.
struct PointerParam {
  void* pointer = nullptr;
  const char* type = "";  // a string that outlives the statement
  bool operator==(const PointerParam&) const = default;
};

// One statement parameter: a null, an integer, a text (bound as given, without any check) or a pointer.
using Param = std::variant<std::nullptr_t, std::int64_t, std::string, PointerParam>;

class Statement;

// Appends a parameter and answers its placeholder ("?3"), for a statement built piece by piece.
std::string push_param(std::vector<Param>& params, Param value);

// Process-wide settings, made before the first connection is opened: no memory statistics, which
// SQLite keeps under one lock for the whole process (the search's readers took turns at it).
void configure_library();

class Connection {
 public:
  // sqlite3_open_v2 with the given SQLITE_OPEN_* flags.
  static SqlResult<Connection> open(const std::string& path, int flags);

  Connection() = default;

  SqlResult<void> busy_timeout(int milliseconds);
  // Runs one or more statements without parameters and without reading rows.
  SqlResult<void> exec(std::string_view sql);
  SqlResult<Statement> prepare(std::string_view sql);

  std::int64_t changes() const;
  // Rows changed by every statement since the connection was opened.
  std::int64_t total_changes() const;
  std::int64_t last_insert_rowid() const;
  // True when no transaction is open.
  bool autocommit() const;
  // The connection's last failure, as the library reports it.
  Error last_error() const;

  sqlite3* handle() const { return db_.get(); }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

class Statement {
 public:
  int parameter_count() const;
  SqlResult<void> bind(int index, const Param& value);  // index from 1
  // Binds ?1, ?2, ... in order; a count that differs from the statement's is refused.
  SqlResult<void> bind_all(std::span<const Param> values);
  // True when a row is ready, false when the statement is done.
  SqlResult<bool> step();
  // Steps to the end; answers the rows changed.
  SqlResult<std::int64_t> run();
  // Makes the statement ready to run again, its parameters cleared.
  void reset();

  // Typed reads of the current row: a value of another type fails with the library's
  // "invalid column type" failure; nothing is converted.
  SqlResult<std::int64_t> integer(int column) const;
  SqlResult<double> real(int column) const;
  SqlResult<std::string> text(int column) const;
  SqlResult<std::optional<std::int64_t>> optional_integer(int column) const;
  SqlResult<std::optional<std::string>> optional_text(int column) const;
  // The bytes stay valid until the next step, reset or read of the column as another type.
  SqlResult<std::optional<std::span<const unsigned char>>> optional_blob(int column) const;

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Error invalid_type(int column, int found) const;

  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// Reads the columns of one row into their fields: `reads(row.text(1), field)`. The first column
// that cannot be read is kept as the row's failure and the reads after it are skipped.
class ColumnReads {
 public:
  template <class T>
  void operator()(SqlResult<T> result, T& into) {
    if (failure_) return;
    if (result)
      into = std::move(*result);
    else
      failure_ = std::move(result.error());
  }
  const std::optional<Error>& failure() const { return failure_; }

 private:
  std::optional<Error> failure_;
};

// Steps a prepared (and bound) query to its end and reads each row with `read`, a function of the
// statement that answers SqlResult<T>; the first failing step or row ends it with that failure.
template <class Read>
auto collect_rows(Statement& query, Read read)
    -> SqlResult<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> rows;
  for (;;) {
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return rows;
    auto value = read(static_cast<const Statement&>(query));
    if (!value) return std::unexpected(value.error());
    rows.push_back(std::move(*value));
  }
}

}  // namespace kelbo::sqlite
