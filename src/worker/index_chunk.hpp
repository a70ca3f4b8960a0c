#pragma once
// Indexing a batch of walked files: the states are read under the lock, the texts without it,
// and the rows written under the lock in one transaction, which survives a failing file. The
// download origins of the batch's recent files are recorded in the same lock.
//
// index_chunk does the three steps one after the other; the start-up scan runs them itself
// (look_at_files, read_texts, write_batch), reading the texts of one batch while it writes the one
// before.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "index/file_facts.hpp"
#include "index/index_files.hpp"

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

// What the first step found: the files it looked at (the batch) and those that need writing.
struct LookedAt {
  std::size_t files = 0;               // looked at, from the front of the list given
  std::vector<PendingRecord> records;  // New or Changed, without their texts yet
  std::chrono::nanoseconds hold{0};
};

// Under the lock, the states of the files from the front of `files`, until `most_records` need
// writing, all were looked at or the lock has been held for 20 ms (one file at least). A state
// that cannot be read is logged and its file left out.
LookedAt look_at_files(const AppState& state, std::span<const FileFacts> files, std::size_t most_records);

// The records' texts, read on the calling thread with the lock released.
void read_texts(std::vector<PendingRecord>& records);

struct Written {
  std::size_t written = 0;   // files whose rows were written
  std::size_t inserted = 0;  // of them, files that had no row before
  std::size_t origins = 0;   // download origins recorded
  std::chrono::nanoseconds hold{0};
};

// Under the lock, the records in one transaction, then the download origins of the batch's
// `files` created within `window` seconds before `now`.
Written write_batch(const AppState& state, std::vector<PendingRecord>& records, std::span<const FileFacts> files,
                    std::int64_t now, std::int64_t window);

}  // namespace kelbo
