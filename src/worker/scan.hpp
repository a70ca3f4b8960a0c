#pragma once
// The start-up scan, once per start on the thread "kelbo-scan": walks every root folder without
// the database lock, hands what it found to the index newest first in batches while it reports
// progress, removes the rows of files that are no longer there, merges the full-text table after
// a large scan, counts the rows, and finally runs SQLite's full integrity check on a connection
// of its own, recording damage so that the next start rebuilds the database.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "worker/changed.hpp"

namespace kelbo {

class AppState;

// The page is told when the files handed so far pass a multiple of this, and at the end.
inline constexpr std::size_t CHANGED_EVERY = 200;
// Files created within this many seconds before the scan may get a download origin (30 days).
inline constexpr std::int64_t SCAN_DOWNLOAD_WINDOW = 2'592'000;
// The prune reads the rows under a root in slices of this many paths, each under the lock.
inline constexpr std::size_t PRUNE_SLICE = 1000;
// The full-text table is merged only after a scan that wrote at least this many files,
inline constexpr std::size_t MERGE_MIN_WRITTEN = 500;
// in at most this many steps of this much work each ('merge' with -64 first, then 64),
inline constexpr int MERGE_MAX_STEPS = 4096;
inline constexpr int MERGE_STEP = 64;
// stopping after a step that changed fewer rows than this (no real work left).
inline constexpr std::int64_t MERGE_MIN_CHANGES = 2;
// A longest merge step of this much or more turns the merge's closing line into a warning.
inline constexpr std::chrono::seconds SLOW_MERGE_STEP{2};

// Where a scan's time went, in its log and for the benchmark.
struct ScanFigures {
  std::size_t files = 0;    // found by the walk
  std::size_t written = 0;  // files whose rows were written
  std::size_t origins = 0;  // download origins recorded
  std::chrono::nanoseconds walk{0};      // the walk and the sort
  std::chrono::nanoseconds text{0};      // waiting for texts (read side by side, while the batch before is written)
  std::chrono::nanoseconds writing{0};   // the batches' sections under the lock
  std::chrono::nanoseconds pauses{0};    // giving way between batches (give_way.hpp)
  std::chrono::nanoseconds checkpoints{0};  // copying the database log, on a thread of its own beside the batches
  std::chrono::nanoseconds checkpoint_waits{0};  // batches held back until a checkpoint caught up
  std::chrono::nanoseconds first_batch{0};  // from the start until the newest batch was written
  std::chrono::nanoseconds prune{0};
  std::chrono::nanoseconds merge{0};
  std::chrono::nanoseconds counted{0};   // from the start until the final count (scanning false)
  std::chrono::nanoseconds check{0};     // the full integrity check
  // Every time the scan held the database lock outside the merge, in order, and the longest
  // merge step.
  std::vector<std::chrono::nanoseconds> lock_holds;
  std::chrono::nanoseconds longest_merge_step{0};
};

// Whether the page is told after the batch that brings the files handed from `before` to `handed`.
bool is_refresh_point(std::size_t before, std::size_t handed, std::size_t total);

// Runs the whole scan on the calling thread.
ScanFigures startup_scan(const ChangedNotice& changed, const AppState& state);

// Merges the full-text table step by step, each step under the lock with a pause between
// steps; logs the steps and the longest one. Answers the longest step.
std::chrono::nanoseconds merge_search_index(const AppState& state);

// SQLite's full integrity check of "kelbo.sqlite" on a connection of its own; damage is
// recorded under the settings key db_check_failed for the next start.
void full_check(const AppState& state);

}  // namespace kelbo
