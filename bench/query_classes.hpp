#pragma once
// The search classes the find section measures, and how a class's latencies are summed up: shared
// with the scan section, which measures them on the databases its scans write.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/find.hpp"

namespace kelbo::bench {

// The moment the generated trees are dated from.
inline constexpr std::int64_t kBenchNow = 1'750'000'000;

struct Query {
  std::string text;
  Filters filters;
};

struct QueryClass {
  std::string_view name;
  std::vector<Query> queries;
  bool recoll = true;  // recollq has a counterpart (word queries without filters)
};

// One letter, two letters, three letters, whole word, two words, no match, word + filters,
// filters only, home view; `only` (names of classes) keeps those alone, none: every class.
std::vector<QueryClass> query_classes(const std::vector<std::string>& only = {});

struct Figures {
  double p50 = 0, p95 = 0, max = 0;
  std::size_t samples = 0;
};

Figures figures_of(std::vector<double> ms);

enum class Timing { Wall, ThreadCpu };

// The time of one run in ms: by the clock, or the processor time of the calling thread.
double timed_ms(const std::function<void()>& run, Timing timing);

// The figures of `samples` runs over the queries in turn, after one warming run of each; none
// without queries.
std::optional<Figures> sample(const std::vector<Query>& queries, std::size_t samples,
                              const std::function<void(const Query&)>& run, Timing timing = Timing::Wall);

// "p50 p95 max" in a fixed width, "-" for none.
std::string cell(const std::optional<Figures>& figures);

}  // namespace kelbo::bench
