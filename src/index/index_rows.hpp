#pragma once
// The rows the index keeps per file (one in `files`, one in `files_fts` under the same id) and the
// primitive writes every other index writer uses. None of these takes the database lock: the
// caller holds the connection for the whole call.

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/database.hpp"
#include "error/error.hpp"
#include "index/file_facts.hpp"

namespace kelbo {

// How a file stands against its row. The numbers are part of the contract.
enum class IndexedState { Unchanged = 0, New = 1, Changed = 2 };

struct IndexedRow {
  IndexedState state = IndexedState::New;
  std::int64_t id = 0;  // the row's id; meaningless for New
};

// What the index and the journal store for a path or a name: its very bytes, UTF-8 or not, so
// that a row leads back to the file (the bridge carries bytes that are not UTF-8 to the page and
// back, see util/page_json.hpp).
std::string path_text(const std::filesystem::path& path);

// The SQL test "`column` is the path bound as ?`param`, or lies under it", exact and case-sensitive.
// A range on the path index: everything that starts with "path/" sorts from "path/" up to, not
// including, "path0" ('0' follows '/'), so "/x/Docs2" and "/x/docs" stay outside "/x/Docs".
std::string path_or_under(std::string_view column, int param);

Result<IndexedRow> indexed_state(sqlite::Connection& db, const FileFacts& facts);

// indexed_state for many files on one locked connection, with its statement prepared once: a scan
// looks up every file it walked, a million at a large start, and preparing the lookup cost more
// than running it.
class IndexedStates {
 public:
  explicit IndexedStates(sqlite::Connection& db) : db_(db) {}
  Result<IndexedRow> of(const FileFacts& facts);

 private:
  sqlite::Connection& db_;
  std::optional<sqlite::Statement> lookup_;
};

// Writes a file's two rows as indexed_state found them just before on the same locked connection;
// answers the row id. Content is the extracted text, or none when no text was read. Runs no
// savepoint of its own: a failure leaves undoing to the caller's savepoint or transaction.
Result<std::int64_t> write_file_row(sqlite::Connection& db, const FileFacts& facts, IndexedRow row,
                                    const std::optional<std::string>& content);

// write_file_row inside the savepoint "index_write"; Unchanged answers the id without touching the database.
Result<std::int64_t> index_write(sqlite::Connection& db, const FileFacts& facts, IndexedRow row,
                                 const std::optional<std::string>& content);

// Removes the rows of the path and of every path under it, all or none.
Result<void> index_remove(sqlite::Connection& db, const std::filesystem::path& path);

// Undoes a savepoint whose work failed, with a log line when even that is refused.
void roll_back_savepoint(sqlite::Connection& db, std::string_view name);

// Runs `work(db)` (answering a Result) inside "SAVEPOINT name" ... "RELEASE name"; a failed work or
// release is rolled back to the savepoint, so nothing of it stays. Nests inside an open transaction.
template <class Work>
std::invoke_result_t<Work&, sqlite::Connection&> in_savepoint(sqlite::Connection& db, std::string_view name,
                                                                Work&& work) {
  if (auto opened = execute_statement(db, fmt::format("SAVEPOINT {}", name)); !opened)
    return std::unexpected(std::move(opened.error()));
  auto result = work(db);
  if (result) {
    auto released = execute_statement(db, fmt::format("RELEASE {}", name));
    if (released) return result;
    result = std::unexpected(std::move(released.error()));
  }
  roll_back_savepoint(db, name);
  return result;
}

}  // namespace kelbo
