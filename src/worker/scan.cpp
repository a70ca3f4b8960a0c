#include "worker/scan.hpp"

#include <malloc.h>

#include <fmt/format.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "db/database.hpp"
#include "index/file_facts.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "paths/paths.hpp"
#include "state/index_status.hpp"
#include "state/state.hpp"
#include "util/thread_pool.hpp"
#include "worker/found_files.hpp"
#include "worker/give_way.hpp"
#include "worker/index_chunk.hpp"
#include "worker/own_checkpoints.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

spdlog::logger& scan_log() { return log::target("kelbo_lib::worker"); }

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

long long whole_ms(std::chrono::nanoseconds time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

// Files whose states are looked up under one hold of the lock when few of them need writing (a
// later start with little changed): a lookup takes microseconds.
constexpr std::size_t kMostLookedAt = 500;
// The prune lets the lock go after removing rows for this long.
constexpr auto kMostPruneHold = std::chrono::milliseconds(20);

struct Walked {
  FoundFiles files;
  std::vector<std::string> roots;  // the roots whose folder could be listed, in order
};

Walked walk_roots(const AppState& state) {
  Walked walked;
  for (auto& root : root_folders(state.roots)) {
    if (walk_folder(root, walked.files))
      walked.roots.push_back(root);
    else
      scan_log().warn("prune {}: the folder could not be read, so its rows stay as they are", root);
  }
  // Newest first, so that what was worked on last becomes searchable first.
  walked.files.sort_newest_first();
  return walked;
}

// FTS5 merges the segments each commit adds once this many of a size have gathered; 4 is its own
// setting, given back after the batches. A scan adds thousands and merges the whole table at its
// end, so during it more may gather first: a quarter less of the batches' writing.
constexpr int kScanAutomerge = 8;
constexpr int kAutomerge = 4;

void set_automerge(const AppState& state, int segments) {
  auto db = lock_db(state);
  if (auto set = db_execute(*db, "INSERT INTO files_fts(files_fts, rank) VALUES('automerge', ?1)",
                            {std::int64_t{segments}});
      !set)
    scan_log().debug("scan: automerge {}: {}", segments, set.error().message);
}

// Threads that read a batch's texts side by side: a document's reader process takes milliseconds
// to tens of them, most of a first scan. Half the cores at most, so that the scan's writes, the
// readers' processes and the teacher's own work still have theirs.
std::size_t text_reader_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

// The rows of the files table now; 0 when they cannot be counted (the cause is logged). Counted on
// a read-only connection of its own, which sees every commit made so far: a million rows took
// the lock for 170 ms. Under the lock when that connection cannot be opened.
std::uint64_t counted_files(const AppState& state, ScanFigures& figures) {
  auto own = sqlite::Connection::open((state.data_folder / kDatabaseFileName).string(), SQLITE_OPEN_READONLY);
  if (own) {
    auto count = count_files(*own);
    return count ? static_cast<std::uint64_t>(*count) : 0;
  }
  auto db = lock_db(state);
  const auto taken = Clock::now();
  auto count = count_files(*db);
  figures.lock_holds.push_back(Clock::now() - taken);
  return count ? static_cast<std::uint64_t>(*count) : 0;
}

// Removes the rows under each listed root whose file the walk did not find: files that are gone,
// and files in folders the walk skips. A root whose folder could not be listed keeps its rows:
// an unreadable or unmounted folder says nothing about its files. Paths compare exactly.
//
// The rows are read in slices of PRUNE_SLICE paths in path order, each slice under the lock on its
// own, so that commands and the worker get the lock between slices even under a root of 100,000
// rows. Every hold is noted in `holds`.
void prune(const AppState& state, const std::vector<std::string>& roots, const FoundFiles& files,
           std::vector<std::chrono::nanoseconds>& holds) {
  const auto walked = files.path_hashes();
  // SQLite reads the path index between the bounds it is given outside the test of "under the
  // root": the first slice starts at the root's own path, and every slice ends where the paths
  // under it end. Without them, a root's first slice read every path before it, and its last one
  // every path after it (400 ms under the lock for a million rows).
  const auto bounded = fmt::format("{} AND path < ?1 || '0'", path_or_under("path", 1));
  const auto first_sql =
      fmt::format("SELECT path FROM files WHERE {} AND path >= ?2 ORDER BY path LIMIT ?3", bounded);
  const auto next_sql = fmt::format("SELECT path FROM files WHERE {} AND path > ?2 ORDER BY path LIMIT ?3", bounded);
  for (const auto& root : roots) {
    // The next slice's paths: from the root on, or those after the last path of the slice before.
    auto slice = [&](sqlite::Connection& db, const std::optional<std::string>& after) -> Result<std::vector<std::string>> {
      auto query = db.prepare(after ? next_sql : first_sql);
      if (!query) return std::unexpected(db_read_error(query.error()));
      const sqlite::Param params[] = {root, after.value_or(root), std::int64_t{PRUNE_SLICE}};
      if (auto bound = query->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
      auto paths = collect_text_column(*query);
      if (!paths) return std::unexpected(db_read_error(paths.error()));
      return std::move(*paths);
    };
    auto removed = [&]() -> Result<std::size_t> {
      std::size_t count = 0;
      std::optional<std::string> after;
      for (bool more = true; more;) {
        auto rows = [&] {
          auto db = lock_db(state);
          const auto taken = Clock::now();
          auto read = slice(*db, after);
          holds.push_back(Clock::now() - taken);
          return read;
        }();
        if (!rows) return std::unexpected(std::move(rows.error()));
        // Removing a row costs far more than reading it (a slice of rows that are all gone held
        // the lock for 300 ms): the lock is let go every kMostPruneHold.
        for (std::size_t at = 0; at < rows->size();) {
          auto db = lock_db(state);
          const auto taken = Clock::now();
          Result<void> done;
          for (; at < rows->size() && Clock::now() - taken < kMostPruneHold; ++at) {
            if (FoundFiles::was_found(walked, (*rows)[at])) continue;
            done = index_remove(*db, (*rows)[at]);
            if (!done) break;
            ++count;
          }
          holds.push_back(Clock::now() - taken);
          if (!done) return std::unexpected(std::move(done.error()));
        }
        more = rows->size() == PRUNE_SLICE;
        if (more) after = rows->back();
      }
      return count;
    }();
    if (!removed)
      scan_log().warn("prune {}: {}", root, removed.error().message);
    else if (*removed > 0)
      scan_log().info("pruned {} rows under {} (gone, or in skipped folders)", *removed, root);
  }
}

// A batch on its way into the index: its files, and the records of those that need writing,
// whose texts are being read.
struct Batch {
  std::vector<FileFacts> files;
  std::vector<PendingRecord> records;
  std::chrono::nanoseconds states_hold{0};
  std::unique_ptr<std::latch> texts_read;  // none: read already
};

// Looks at the next files of the list, from `next`: at most SCAN_CHUNK of them need writing, and
// at most kMostLookedAt are looked at. Their texts start being read on `readers`, each document
// after any search under way.
Batch next_batch(const AppState& state, const FoundFiles& found, std::size_t& next, ThreadPool& readers) {
  Batch batch;
  batch.files = found.facts(next, kMostLookedAt);
  auto looked = look_at_files(state, batch.files, SCAN_CHUNK);
  batch.files.resize(looked.files);
  next += looked.files;
  batch.records = std::move(looked.records);
  batch.states_hold = looked.hold;
  if (batch.records.empty()) return batch;
  batch.texts_read = std::make_unique<std::latch>(static_cast<std::ptrdiff_t>(batch.records.size()));
  for (auto& record : batch.records)
    readers.submit([&state, &record, done = batch.texts_read.get()] {
      struct CountDown {
        std::latch& done;
        ~CountDown() { done.count_down(); }
      } count_down{*done};
      wait_for_searches(state);
      record.content = extract_content(record.facts);
    });
  return batch;
}

}  // namespace

bool is_refresh_point(std::size_t before, std::size_t handed, std::size_t total) {
  return handed / CHANGED_EVERY > before / CHANGED_EVERY || handed == total;
}

ScanFigures startup_scan(const ChangedNotice& changed, const AppState& state) {
  ScanFigures figures;
  const auto started = Clock::now();
  update_index_status(state, [](IndexStatus& status) {
    status.scanning = true;
    status.scanned = 0;
    status.total = 0;
  });

  Walked walked = walk_roots(state);
  const auto& files = walked.files;
  figures.files = files.size();
  figures.walk = Clock::now() - started;
  update_index_status(state, [&](IndexStatus& status) { status.total = files.size(); });

  const std::int64_t now = unix_now();
  // Counted once: the scan adds the rows it inserts (the final count below is the table's own).
  std::uint64_t rows = files.empty() ? 0 : counted_files(state, figures);
  std::size_t handed = 0;
  if (!files.empty()) set_automerge(state, kScanAutomerge);
  {
    OwnCheckpoints checkpoints(state);
    ThreadPool readers("kelbo-scan-read", text_reader_threads());
    std::size_t next = 0;
    // The texts of each batch are read while the batch before it is written.
    std::optional<Batch> reading;
    if (next < files.size()) reading = next_batch(state, files, next, readers);
    while (reading) {
      Batch batch = std::move(*reading);
      reading.reset();
      if (batch.texts_read) {
        const auto waiting = Clock::now();
        batch.texts_read->wait();
        figures.text += Clock::now() - waiting;
      }
      if (next < files.size()) reading = next_batch(state, files, next, readers);

      figures.checkpoint_waits += checkpoints.keep_up();
      auto written = write_batch(state, batch.records, batch.files, now, SCAN_DOWNLOAD_WINDOW);
      figures.written += written.written;
      figures.origins += written.origins;
      figures.writing += batch.states_hold + written.hold;
      figures.lock_holds.push_back(batch.states_hold);
      figures.lock_holds.push_back(written.hold);
      if (handed == 0) figures.first_batch = Clock::now() - started;
      rows += written.inserted;

      const auto before = handed;
      handed += batch.files.size();
      const bool refresh = is_refresh_point(before, handed, files.size());
      update_index_status(state, [&](IndexStatus& status) {
        status.scanned = handed;
        if (refresh) status.files = rows;
      });
      if (refresh) changed();
      figures.pauses += give_way(state);
    }
    figures.checkpoints = checkpoints.time();
  }
  if (!files.empty()) set_automerge(state, kAutomerge);

  const auto pruning = Clock::now();
  prune(state, walked.roots, files, figures.lock_holds);
  figures.prune = Clock::now() - pruning;
  // The walk's list is done with, and the program lives on in the tray for the rest of the day:
  // its memory goes back to the system rather than staying with the allocator.
  walked = Walked{};
  ::malloc_trim(0);

  if (figures.written < MERGE_MIN_WRITTEN) {
    scan_log().debug("search index: {} files written this scan, no merge needed", figures.written);
  } else {
    const auto merging = Clock::now();
    figures.longest_merge_step = merge_search_index(state);
    figures.merge = Clock::now() - merging;
  }

  if (figures.origins > 0)
    scan_log().info("first scan found {} recent downloads saved outside Downloads or before Kelbo ran",
                    figures.origins);

  const std::uint64_t count = counted_files(state, figures);
  update_index_status(state, [&](IndexStatus& status) {
    status.scanning = false;
    status.files = count;
  });
  scan_log().info("initial scan done: {} files", count);
  figures.counted = Clock::now() - started;
  scan_log().debug("initial scan took {} ms: walk {} ms, texts {} ms, writing {} ms, pauses {} ms, prune {} ms, "
                   "merge {} ms",
                   whole_ms(figures.counted), whole_ms(figures.walk), whole_ms(figures.text),
                   whole_ms(figures.writing), whole_ms(figures.pauses), whole_ms(figures.prune),
                   whole_ms(figures.merge));
  changed();

  const auto checking = Clock::now();
  full_check(state);
  figures.check = Clock::now() - checking;
  return figures;
}

std::chrono::nanoseconds merge_search_index(const AppState& state) {
  const auto started = Clock::now();
  int steps = 0;
  std::chrono::nanoseconds longest{0};
  for (int i = 0; i < MERGE_MAX_STEPS; ++i) {
    std::int64_t grew = 0;
    Result<std::int64_t> merged = [&] {
      auto db = lock_db(state);
      const auto taken = Clock::now();
      const std::int64_t before = db->total_changes();
      auto step = db_execute(*db, "INSERT INTO files_fts(files_fts, rank) VALUES('merge', ?1)",
                             {std::int64_t{i == 0 ? -MERGE_STEP : MERGE_STEP}});
      grew = db->total_changes() - before;
      longest = std::max<std::chrono::nanoseconds>(longest, Clock::now() - taken);
      return step;
    }();
    if (!merged) {
      scan_log().warn("search index merge stopped at step {}: {}", i + 1, merged.error().message);
      break;
    }
    ++steps;
    if (grew < MERGE_MIN_CHANGES) break;
    std::this_thread::sleep_for(CHUNK_PAUSE);
  }
  const auto total = whole_ms(Clock::now() - started);
  if (longest >= SLOW_MERGE_STEP)
    scan_log().warn("search index merged in {} steps, {} ms; the longest step held the lock {} ms", steps, total,
                    whole_ms(longest));
  else
    scan_log().info("search index merged in {} steps, {} ms (longest step {} ms)", steps, total, whole_ms(longest));
  return longest;
}

void full_check(const AppState& state) {
  auto& log = scan_log();
  auto answer = [&]() -> Result<std::string> {
    auto db = sqlite::Connection::open((state.data_folder / kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
    if (!db) return std::unexpected(db_read_error(db.error()));
    auto query = db->prepare("PRAGMA integrity_check");
    if (!query) return std::unexpected(db_read_error(query.error()));
    auto row = query->step();
    if (!row) return std::unexpected(db_read_error(row.error()));
    if (!*row) return std::string();
    auto text = query->text(0);
    if (!text) return std::unexpected(db_read_error(text.error()));
    return std::move(*text);
  }();
  if (!answer) {
    log.warn("database: the full check could not run: {}", answer.error().message);
    return;
  }
  if (*answer == "ok") {
    log.debug("database: the full check passed");
    return;
  }
  log::target("kelbo_lib::db").warn("database: integrity check: {}", *answer);
  log.error("database: the full check found damage; the next start rebuilds the index");
  auto db = lock_db(state);
  if (auto recorded = set_setting(*db, kDamageMarkerKey, std::to_string(unix_now())); !recorded)
    log.warn("database: the failed check could not be recorded: {}", recorded.error().message);
}

}  // namespace kelbo
