#pragma once
// What the word search ranks by, read from the full-text table itself, so that the search can score
// rows in rowid ranges side by side and still give each row exactly the score bm25 gives it in one
// query over the whole table:
//
//   fts_counts(files_fts, sink)  counts the current row into the CountSink bound as `sink`
//                                (count_sink_param): whether its name holds every phrase, and per
//                                phrase its instances in the name and in the text. The sink's
//                                scope says which rows are counted. Answers the row's rowid.
//   fts_totals(files_fts)        the table's row count and length in tokens (a blob, read with
//                                read_table_totals); also on a query without MATCH.
//   row_lengths                  each row's length in tokens, from the table's record of row sizes.
//
// The functions must be registered on every connection that searches (add_count_functions).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "db/sqlite.hpp"

namespace kelbo {

// The columns of the full-text table, in order.
enum class FtsColumn { Name = 0, Content = 1 };

// Which rows fts_counts counts.
enum class CountScope {
  All,    // every row (of a query of the phrases joined by AND)
  Named,  // only a row whose name holds every phrase; the others are passed over before counting
  // For a query of the phrases joined by OR: which phrases each row holds, and the counts of a row
  // that holds every one. A phrase of no words at all, which FTS5 leaves out of a query of phrases
  // joined by AND but not out of one joined by OR, is left out here too.
  Held,
};

struct PhraseCounts {
  std::int64_t in_name = 0;
  std::int64_t in_content = 0;
};

struct CountedRow {
  std::int64_t id = 0;
  bool named = false;       // every phrase has an instance in the name
  std::int64_t tokens = 0;  // name and text together: row_lengths, not fts_counts
};

// What fts_counts found in one statement. Counts are kept flat, `phrases` per counted row, so that
// counting a row allocates nothing of its own.
struct CountSink {
  CountScope scope = CountScope::All;
  std::int64_t matches = 0;            // rows the statement gave, counted or not
  std::size_t phrases = 0;             // phrases per counted row (the table's, see CountScope)
  std::vector<std::int64_t> holding;   // held scope: per phrase, the rows that hold it
  std::vector<CountedRow> rows;        // in the order counted (rowid order)
  std::vector<PhraseCounts> counts;    // rows[i]'s at [i * phrases, (i + 1) * phrases)
  bool walk_bytes = true;              // fts_counts's own: how it counts instances (fts_counts.cpp)
  // Asked at every row; once it answers true the statement fails with SQLITE_INTERRUPT. None: never.
  const std::function<bool()>* stop = nullptr;

  std::span<const PhraseCounts> counts_of(std::size_t row) const {
    return std::span(counts).subspan(row * phrases, phrases);
  }
};

// The statement parameter that hands the sink to fts_counts.
sqlite::Param count_sink_param(CountSink& sink);

struct TableTotals {
  std::int64_t rows = 0;
  std::int64_t tokens = 0;  // every column of every row
};

// Registers the functions on the connection; once per connection.
sqlite::SqlResult<void> add_count_functions(sqlite::Connection& db);

// The value of fts_totals; nullopt for a value it never makes.
std::optional<TableTotals> read_table_totals(std::span<const unsigned char> blob);

// The length in tokens of each row of `ids` (ascending), in order: what FTS5's xColumnSize gives,
// read from the table's row sizes with one cursor that steps over short gaps and seeks over long
// ones, which costs a fraction of a lookup per row when most rows of a range are wanted. A row
// without sizes is the corruption error.
sqlite::SqlResult<std::vector<std::int64_t>> row_lengths(sqlite::Connection& db, std::span<const std::int64_t> ids);

}  // namespace kelbo
