#pragma once
// Undoing completed changes, one or a whole batch. A moved, renamed or filed file moves back, a
// template copy goes to the Recycle Bin, a recycled file comes back from it, and a new folder is
// removed while it is still empty; the entry is then "undone" with the time and the path the file
// went back to. The database lock is taken per piece of work, never while a file moves.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ops/moves.hpp"
#include "platform/trash.hpp"
#include "util/json.hpp"

namespace kelbo {

class AppState;

// Reverses the done entry `id`. Before it touches a file it notes in the entry that the undo is
// under way and where the file is going (undoing, undone_to), so that an exit in the middle is
// settled at the next start; a file step that fails takes the note back. On any error the entry
// stays "done". The caller must not hold the database lock.
Result<void> undo(const AppState& state, platform::RecycleBin& bin, std::int64_t id);

// Whether undoing the done entry `id` moves its file back to another drive (transfer_copies),
// for the dispatcher to choose where the undo runs; looks at the entry's two paths only.
bool undo_copies(const AppState& state, std::int64_t id);

// The same for the undo of a batch: whether one of its done entries moves back across drives.
bool undo_batch_copies(const AppState& state, const std::string& batch);

// True when the folder can be listed and holds nothing (an entry that cannot be read counts as
// one); none when it cannot be listed.
std::optional<bool> folder_is_empty(const std::filesystem::path& folder);

// Moves the index rows of `from` to `to`, or indexes `to` afresh when the index held no row for
// `from`. Takes the database lock itself.
Result<void> reindex_after_undo(const AppState& state, const std::filesystem::path& from,
                                const std::filesystem::path& to);

struct UndoBatchResult {
  std::int64_t undone = 0;
  std::vector<ItemFailure> failed;  // in the order tried, newest entry first
};

// {"undone", "failed"}.
Json undo_batch_result_to_json(const UndoBatchResult& result);

// Undoes every done entry of the batch, newest first, one failure not stopping the others; then
// removes the folders the batch's moves created that are empty now (deepest first, never School
// Files, never outside the roots). The batch's folder list is forgotten once nothing failed, so a
// later call can try the rest again.
Result<UndoBatchResult> undo_batch(const AppState& state, platform::RecycleBin& bin, const std::string& batch);

}  // namespace kelbo
