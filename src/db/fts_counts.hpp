#pragma once
// Two functions of the full-text table that hand the word search the counts bm25 ranks by, so
// that the search can score rows in rowid ranges side by side and still give each row exactly the
// score bm25 gives it in one query over the whole table:
//
//   fts_counts(files_fts, named_only)  the current row's counts (a blob, read with read_row_counts):
//                                      whether its name holds every phrase, its length in tokens,
//                                      and per phrase its instances in the name and in the text.
//                                      With named_only = 1 a row whose name misses a phrase
//                                      answers NULL, before any counting.
//   fts_held(files_fts)                which phrases the current row holds (a blob, read with
//                                      read_phrases_held): with OR between the phrases, the rows
//                                      that hold each phrase.
//   fts_totals(files_fts)              the table's row count and length in tokens (a blob, read
//                                      with read_table_totals).
//
// Both must be registered on every connection that searches (add_count_functions).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "db/sqlite.hpp"

namespace kelbo {

// The columns of the full-text table, in order.
enum class FtsColumn { Name = 0, Content = 1 };

struct PhraseCounts {
  std::int64_t in_name = 0;
  std::int64_t in_content = 0;
};

struct RowCounts {
  bool named = false;       // every phrase has an instance in the name
  std::int64_t tokens = 0;  // name and text together
  std::vector<PhraseCounts> phrases;
};

struct TableTotals {
  std::int64_t rows = 0;
  std::int64_t tokens = 0;  // every column of every row
};

// Registers the three functions on the connection; once per connection.
sqlite::SqlResult<void> add_count_functions(sqlite::Connection& db);

// The value of each function; nullopt for a value they never make.
std::optional<RowCounts> read_row_counts(std::span<const unsigned char> blob);
std::optional<TableTotals> read_table_totals(std::span<const unsigned char> blob);
std::optional<std::vector<bool>> read_phrases_held(std::span<const unsigned char> blob);

}  // namespace kelbo
