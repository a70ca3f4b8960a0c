#pragma once
// The index progress: how far the start-up scan has got and how many files the index holds.
// The shared state keeps one behind a lock of its own; the page reads it under the key "index".

#include <cstdint>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "util/json.hpp"

namespace kelbo {

struct IndexStatus {
  bool scanning = false;     // the start-up scan is running
  std::uint64_t scanned = 0;  // files of the walk handed to the index so far
  std::uint64_t total = 0;    // files the walk found (0 until it has finished)
  std::uint64_t files = 0;    // rows of the files table when last counted

  bool operator==(const IndexStatus&) const = default;
};

// {"scanning", "scanned", "total", "files"}, in this order.
Json write_index_status(const IndexStatus& status);

// The rows of the files table; the caller holds the database lock. Failures: db_read_error.
Result<std::int64_t> count_files(sqlite::Connection& db);

}  // namespace kelbo
