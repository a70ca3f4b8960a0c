#include "worker/index_chunk.hpp"

#include <vector>

#include "index/download_origin.hpp"
#include "index/index_files.hpp"
#include "log/log.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

using Clock = std::chrono::steady_clock;

spdlog::logger& chunk_log() { return log::target("kelbo_lib::worker"); }

// Looking up many files under one hold stops after this long, whatever is left: a lookup that
// reads from the disk takes a fraction of a millisecond.
constexpr auto kMostLookHold = std::chrono::milliseconds(20);

}  // namespace

LookedAt look_at_files(const AppState& state, std::span<const FileFacts> files, std::size_t most_records) {
  LookedAt looked;
  auto db = lock_db(state);
  const auto taken = Clock::now();
  IndexedStates states(*db);
  for (; looked.files < files.size() && looked.records.size() < most_records &&
         (looked.files == 0 || Clock::now() - taken < kMostLookHold);
       ++looked.files) {
    const auto& facts = files[looked.files];
    auto row = states.of(facts);
    if (!row) {
      chunk_log().warn("index of {}: {}", kind_phrase(facts.path.native()), row.error().message);
      chunk_log().debug("index failed for {}", path_text(facts.path));
      continue;
    }
    if (row->state != IndexedState::Unchanged) looked.records.push_back({*row, std::nullopt, facts});
  }
  looked.hold = Clock::now() - taken;
  return looked;
}

void read_texts(std::vector<PendingRecord>& records) {
  for (auto& record : records) record.content = extract_content(record.facts);
}

Written write_batch(const AppState& state, std::vector<PendingRecord>& records, std::span<const FileFacts> files,
                    std::int64_t now, std::int64_t window) {
  Written done;
  // Only a file with a download stamp can get an origin. The stamps are read before the lock is
  // taken, so that a batch of recent files without one (a folder copied in this month: every file
  // of it) keeps the lock for its writes alone.
  std::vector<const FileFacts*> stamped;
  for (const auto& facts : files)
    if (now - facts.created <= window && read_download_origin(facts.path)) stamped.push_back(&facts);
  auto db = lock_db(state);
  const auto taken = Clock::now();
  if (!records.empty()) {
    if (auto written = write_records(*db, records)) {
      done.written = *written;
      for (const auto& record : records) done.inserted += record.row.state == IndexedState::New ? 1 : 0;
    } else {
      chunk_log().warn("index of a chunk of {} files: {}", files.size(), written.error().message);
    }
    db.commits_ended();
  }
  for (const auto* facts : stamped) {
    auto recorded = record_download_origin(*db, facts->path, window);
    if (!recorded) {
      chunk_log().warn("download check of {}: {}", kind_phrase(facts->path.native()), recorded.error().message);
      chunk_log().debug("download check failed for {}", path_text(facts->path));
    } else if (*recorded) {
      ++done.origins;
    }
  }
  done.hold = Clock::now() - taken;
  return done;
}

ChunkCounts index_chunk(const AppState& state, std::span<const FileFacts> files, std::int64_t now,
                        std::int64_t window) {
  auto looked = look_at_files(state, files, files.size());
  const auto reading = Clock::now();
  read_texts(looked.records);
  const auto text_time = Clock::now() - reading;
  auto written = write_batch(state, looked.records, files, now, window);
  return {.written = written.written,
          .origins = written.origins,
          .first_hold = looked.hold,
          .text_time = text_time,
          .second_hold = written.hold};
}

}  // namespace kelbo
