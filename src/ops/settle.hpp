#pragma once
// Settling at start what the last run left half done: journal entries still pending, undos cut
// short between their two writes, and the partial copies of a cut-short copy across file
// systems. Runs once during the set-up, on the set-up's own connection, before any other thread
// exists; log lines begin with "start: ".

#include <cstdint>
#include <filesystem>

#include "db/sqlite.hpp"
#include "error/error.hpp"

namespace kelbo {

namespace ops {

// Brings every pending entry and every interrupted undo to the status that matches the disk,
// removes the extra copies a cut-short move or undo left and the partial copies beside their
// targets; answers how many entries got a new status. Fails only when the journal cannot be
// read; a single entry that cannot be settled is logged and left for the next start.
Result<std::int64_t> start(sqlite::Connection& db);

}  // namespace ops
}  // namespace kelbo
