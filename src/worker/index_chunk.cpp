#include "worker/index_chunk.hpp"

#include <vector>

#include "index/download_origin.hpp"
#include "index/index_files.hpp"
#include "log/log.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo {

ChunkCounts index_chunk(const AppState& state, std::span<const FileFacts> files, std::int64_t now,
                        std::int64_t window) {
  using Clock = std::chrono::steady_clock;
  auto& log = log::target("kelbo_lib::worker");
  ChunkCounts counts;
  std::vector<PendingRecord> records;
  {
    auto db = lock_db(state);
    const auto taken = Clock::now();
    for (const auto& facts : files) {
      auto row = indexed_state(*db, facts);
      if (!row) {
        log.warn("index of {}: {}", kind_phrase(facts.path.native()), row.error().message);
        log.debug("index failed for {}", path_text(facts.path));
        continue;
      }
      if (row->state != IndexedState::Unchanged) records.push_back({*row, std::nullopt, facts});
    }
    counts.first_hold = Clock::now() - taken;
  }
  const auto reading = Clock::now();
  for (auto& record : records) record.content = extract_content(record.facts);
  counts.text_time = Clock::now() - reading;

  auto db = lock_db(state);
  const auto taken = Clock::now();
  if (!records.empty()) {
    if (auto written = write_records(*db, records))
      counts.written = *written;
    else
      log.warn("index of a chunk of {} files: {}", files.size(), written.error().message);
  }
  for (const auto& facts : files) {
    if (now - facts.created > window) continue;
    auto recorded = record_download_origin(*db, facts.path, window);
    if (!recorded) {
      log.warn("download check of {}: {}", kind_phrase(facts.path.native()), recorded.error().message);
      log.debug("download check failed for {}", path_text(facts.path));
    } else if (*recorded) {
      ++counts.origins;
    }
  }
  counts.second_hold = Clock::now() - taken;
  return counts;
}

}  // namespace kelbo
