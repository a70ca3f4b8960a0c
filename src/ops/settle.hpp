#pragma once
// Settling at start what the last run left half done: journal entries still pending, undos cut
// short between their two writes, and the partial copies of a cut-short copy across file
// systems. Runs once during the set-up, on the set-up's own connection, before any other thread
// exists, and again for what waited for a drive whenever a drive is mounted; log lines begin with
// "start: ".

#include <cstdint>
#include <filesystem>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "platform/trash.hpp"

namespace kelbo {

class AppState;

namespace ops {

// Brings every pending entry and every interrupted undo to the status that matches the disk,
// removes the extra copies a cut-short move or undo left and the partial copies beside their
// targets; answers how many entries got a new status. An entry whose drive is not mounted, or
// whose paths lie under a folder that cannot be looked into, is left as it is and noted as
// waiting for it. The trash's notes of nothing that a Trash or a restore cut short left go too.
// Fails only when the journal cannot be read; a single entry that cannot be settled is logged and
// left for the next start.
Result<std::int64_t> start(sqlite::Connection& db, platform::RecycleBin& bin);

// The same for the entries that wait for a drive or folder, once it may be back (a drive was
// mounted). Safe while the program runs: no change under way waits, and an entry that waits is
// neither offered for Undo nor touched by anything else. Takes the database lock itself, but not
// while it looks whether the drives answer. The caller must not hold it.
Result<std::int64_t> settle_waiting(const AppState& state, platform::RecycleBin& bin);

}  // namespace ops
}  // namespace kelbo
