#include "search/bm25.hpp"

#include <cmath>

namespace kelbo {
namespace {

constexpr double k1 = 1.2;
constexpr double b = 0.75;
// bm25's floor for a phrase in more than half of the rows, whose plain idf would be negative.
constexpr double kLeastIdf = 1e-6;

}  // namespace

// Built with -ffp-contract=off (src/CMakeLists.txt): a fused multiply-add would round differently.

Bm25Figures bm25_figures(const TableTotals& totals, std::span<const std::int64_t> rows_with_phrase) {
  Bm25Figures figures;
  const std::int64_t rows = totals.rows > 0 ? totals.rows : 1;
  figures.average_tokens = static_cast<double>(totals.tokens) / static_cast<double>(rows);
  for (auto hits : rows_with_phrase) {
    double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    figures.idf.push_back(idf <= 0.0 ? kLeastIdf : idf);
  }
  return figures;
}

double bm25_score(const Bm25Figures& figures, std::span<const PhraseCounts> phrases, std::int64_t tokens) {
  const double length = static_cast<double>(tokens);
  double score = 0.0;
  for (std::size_t i = 0; i < figures.idf.size() && i < phrases.size(); ++i) {
    // Whole numbers, so the sum is exact in whatever order bm25 adds the instances.
    const double frequency = kNameWeight * static_cast<double>(phrases[i].in_name) +
                             kContentWeight * static_cast<double>(phrases[i].in_content);
    score += figures.idf[i] *
             ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * length / figures.average_tokens)));
  }
  return -1.0 * score;
}

}  // namespace kelbo
