#include "db/sqlite.hpp"

#include <fmt/format.h>

namespace kelbo::sqlite {
namespace {

Error error_of(sqlite3* db, int code) { return Error{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)}; }

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

std::string push_param(std::vector<Param>& params, Param value) {
  params.push_back(std::move(value));
  return fmt::format("?{}", params.size());
}

void configure_library() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

SqlResult<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection connection;
  connection.db_.reset(raw);
  if (rc != SQLITE_OK) return std::unexpected(error_of(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  return connection;
}

SqlResult<void> Connection::busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_.get(), milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_.get(), rc));
  return {};
}

SqlResult<void> Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  Error error{rc, message ? message : sqlite3_errstr(rc)};
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(error_of(db_.get(), rc));
  }
  if (!stmt) return std::unexpected(Error{SQLITE_MISUSE, "the statement is empty"});
  return Statement(db_.get(), stmt);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(db_.get()); }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }
bool Connection::autocommit() const { return sqlite3_get_autocommit(db_.get()) != 0; }
Error Connection::last_error() const { return error_of(db_.get(), sqlite3_extended_errcode(db_.get())); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_.get()); }

SqlResult<void> Statement::bind(int index, const Param& value) {
  sqlite3_stmt* stmt = stmt_.get();
  int rc = std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>)
          return sqlite3_bind_null(stmt, index);
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return sqlite3_bind_int64(stmt, index, v);
        else if constexpr (std::is_same_v<T, PointerParam>)
          return sqlite3_bind_pointer(stmt, index, v.pointer, v.type, nullptr);
        else
          return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      },
      value);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_, rc));
  return {};
}

SqlResult<void> Statement::bind_all(std::span<const Param> values) {
  if (static_cast<int>(values.size()) != parameter_count())
    return std::unexpected(Error{SQLITE_RANGE, fmt::format("wrong number of parameters: the statement takes {}, {} given",
                                                           parameter_count(), values.size())});
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto bound = bind(static_cast<int>(i) + 1, values[i]); !bound) return bound;
  return {};
}

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(db_, rc));
}

SqlResult<std::int64_t> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return sqlite3_changes64(db_);
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

Error Statement::invalid_type(int column, int found) const {
  const char* name = sqlite3_column_name(stmt_.get(), column);
  return Error{SQLITE_MISMATCH,
               fmt::format("invalid column type {} at index {}, name {}", type_name(found), column, name ? name : "")};
}

SqlResult<std::int64_t> Statement::integer(int column) const {
  int type = sqlite3_column_type(stmt_.get(), column);
  if (type != SQLITE_INTEGER) return std::unexpected(invalid_type(column, type));
  return sqlite3_column_int64(stmt_.get(), column);
}

SqlResult<double> Statement::real(int column) const {
  int type = sqlite3_column_type(stmt_.get(), column);
  if (type != SQLITE_FLOAT) return std::unexpected(invalid_type(column, type));
  return sqlite3_column_double(stmt_.get(), column);
}

SqlResult<std::string> Statement::text(int column) const {
  int type = sqlite3_column_type(stmt_.get(), column);
  if (type != SQLITE_TEXT) return std::unexpected(invalid_type(column, type));
  auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (!bytes) return std::string();
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

SqlResult<std::optional<std::span<const unsigned char>>> Statement::optional_blob(int column) const {
  int type = sqlite3_column_type(stmt_.get(), column);
  if (type == SQLITE_NULL) return std::optional<std::span<const unsigned char>>();
  if (type != SQLITE_BLOB) return std::unexpected(invalid_type(column, type));
  auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_.get(), column));
  return std::optional(std::span(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column))));
}

SqlResult<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::optional<std::int64_t>();
  return integer(column);
}

SqlResult<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL) return std::optional<std::string>();
  return text(column);
}

}  // namespace kelbo::sqlite
