#pragma once
// The score FTS5's bm25() gives a row, computed from the counts the full-text table hands out
// (db/fts_counts.hpp) in the same order of operations, so that it is the same double to the last
// bit: better rows score lower. The collection figures (average length, the rows holding each
// phrase) are the whole table's, whatever part of it a search reads.

#include <cstdint>
#include <span>
#include <vector>

#include "db/fts_counts.hpp"

namespace kelbo {

// The weight of an instance in the name and in the text.
inline constexpr double kNameWeight = 20.0;
inline constexpr double kContentWeight = 1.0;

struct Bm25Figures {
  double average_tokens = 0;
  std::vector<double> idf;  // per phrase
};

// `rows_with_phrase[i]`: the rows of the whole table that hold phrase i.
Bm25Figures bm25_figures(const TableTotals& totals, std::span<const std::int64_t> rows_with_phrase);

// The score of a row of `tokens` tokens with these counts of the figures' phrases, in order.
double bm25_score(const Bm25Figures& figures, std::span<const PhraseCounts> phrases, std::int64_t tokens);

}  // namespace kelbo
