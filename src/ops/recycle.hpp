#pragma once
// Sending the files the page names to the Recycle Bin, each through the journal as a change of
// kind "recycle" that keeps the moment of the send and the file's size (by which an undo picks the
// item back out of the Recycle Bin). A file that did not arrive in the Recycle Bin was removed
// outright, and its entry says so.

#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ops/journal.hpp"
#include "ops/moves.hpp"
#include "platform/trash.hpp"

namespace kelbo {

class AppState;

// What a call did with each path: the journal entries it wrote (done, or failed with the reason),
// and the paths that failed before an entry could be written (outside the roots, a file gone
// meanwhile, a journal that cannot be written), each with its reason.
struct RecycleResult {
  std::vector<Op> entries;
  std::vector<ItemFailure> failed;
};

// {"entries", "failed"}.
Json recycle_result_to_json(const RecycleResult& result);

// Every path is tried in turn: its entry, read back after the arrival check, in the order of
// `paths`, or its failure; a path named again after its file went is passed over. Fails as a
// whole only when the entries cannot be read back. Holds the database lock for the whole run, so
// no other writer comes between a file's entry and its arrival check.
Result<RecycleResult> recycle(const AppState& state, platform::RecycleBin& bin, std::span<const std::string> paths);

}  // namespace kelbo
