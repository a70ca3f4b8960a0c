/*
 * Holds the benchmark's search queries by class and turns repeated timings into percentiles.
 * sample runs each query once untimed, times the following runs one by one through timed_ms and
 * hands the list to figures_of; cell prints the result as one table cell. The caller supplies the
 * search as a function, so this code knows nothing of the database.
 */
#include "query_classes.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace kelbo::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kDay = 86'400;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of the calling thread, in ms: on a machine shared with other work, the time a
// search on one thread costs whatever else runs.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

std::vector<QueryClass> query_classes(const std::vector<std::string>& only) {
  Filters documents{.kinds = {"word", "pdf"}};
  // The date limits count back from the fixed kBenchNow, not from the clock, so a tree dated from
  // it gives the same matches whenever the benchmark runs.
  Filters last_year{.from = kBenchNow - 365 * kDay};
  std::vector<QueryClass> classes = {
      {"one letter", {{"a"}, {"s"}, {"t"}, {"m"}, {"g"}, {"q"}}},
      {"two letters", {{"ma"}, {"sc"}, {"le"}, {"gr"}, {"qu"}, {"ba"}}},
      {"three letters", {{"mat"}, {"sci"}, {"les"}, {"gra"}, {"qui"}, {"pro"}}},
      {"whole word", {{"lesson"}, {"quiz"}, {"photosynthesis"}, {"attendance"}, {"rubric"}, {"baitang"}}},
      {"two words", {{"grade quiz"}, {"math lesson"}, {"science module"}, {"class record"}, {"the students"}}},
      {"no match", {{"zqxjv"}, {"qwertyzz"}, {"xylophonequartz"}}},
      {"word + filters",
       {{"quiz", documents}, {"lesson", last_year}, {"grade", {.sources = {"Gmail", "Other"}}}, {"m", documents}},
       false},
      {"filters only",
       {{"", {.kinds = {"pdf"}}},
        {"", {.sources = {"Messenger", "Other"}}},
        {"", {.from = kBenchNow - 90 * kDay, .kinds = {"word"}}}},
       false},
      {"home view", {{""}}, false},
  };
  // A name in `only` that fits no class is ignored, and the kept classes stay in the order above.
  if (!only.empty())
    std::erase_if(classes, [&](const QueryClass& c) { return std::ranges::find(only, c.name) == only.end(); });
  return classes;
}

Figures figures_of(std::vector<double> ms) {
  std::ranges::sort(ms);
  // p times the size, cut to a whole number, is the index: of 20 samples p50 is the one at index
  // 10 and p95 the one at index 19, here also the maximum. `ms` must not be empty, since both the
  // index and back() need an element.
  auto rank = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
  return {rank(0.50), rank(0.95), ms.back(), ms.size()};
}

// ThreadCpu leaves out work that `run` hands to other threads.
double timed_ms(const std::function<void()>& run, Timing timing) {
  auto start = Clock::now();
  auto cpu_start = thread_cpu_ms();
  run();
  return timing == Timing::Wall ? ms_since(start) : thread_cpu_ms() - cpu_start;
}

std::optional<Figures> sample(const std::vector<Query>& queries, std::size_t samples,
                              const std::function<void(const Query&)>& run, Timing timing) {
  if (queries.empty()) return std::nullopt;
  for (const auto& query : queries) run(query);  // warm the page cache and the statement paths
  std::vector<double> ms;
  for (std::size_t i = 0; i < samples; ++i) ms.push_back(timed_ms([&] { run(queries[i % queries.size()]); }, timing));
  return figures_of(std::move(ms));
}

std::string cell(const std::optional<Figures>& f) {
  // 22 is the sum of the three widths below (7 + 8 + 7), which keeps columns aligned.
  if (!f) return fmt::format("{:>22}", "-");
  return fmt::format("{:>7.1f}{:>8.1f}{:>7.0f}", f->p50, f->p95, f->max);
}

}  // namespace kelbo::bench
