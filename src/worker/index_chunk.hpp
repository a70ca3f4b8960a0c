#pragma once
// Indexing a batch of walked files: the states are read under the lock, the texts without it,
// and the rows written under the lock in one transaction, which survives a failing file. The
// download origins of the batch's recent files are recorded in the same lock.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "index/file_facts.hpp"

namespace kelbo {

class AppState;

// Files per batch of the start-up scan and of a folder refresh, and the pause between batches
// in which commands and the other threads get the database lock.
inline constexpr std::size_t SCAN_CHUNK = 25;
inline constexpr std::chrono::milliseconds CHUNK_PAUSE{5};

struct ChunkCounts {
  std::size_t written = 0;  // files whose rows were written
  std::size_t origins = 0;  // download origins recorded
  // Where the batch's time went: the two sections under the database lock (states; writes and
  // origins) and the reading of texts between them.
  std::chrono::nanoseconds first_hold{0};
  std::chrono::nanoseconds text_time{0};
  std::chrono::nanoseconds second_hold{0};
};

// Never fails: a file whose state cannot be read or whose rows cannot be written is left out
// (and logged), a failed transaction costs the batch. `now` (Unix seconds) and `window` decide
// which files are recent enough for a download origin. Takes the database lock twice.
ChunkCounts index_chunk(const AppState& state, std::span<const FileFacts> files, std::int64_t now,
                        std::int64_t window);

}  // namespace kelbo
