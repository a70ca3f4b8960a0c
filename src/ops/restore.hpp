#pragma once
// Bringing back a file that recycle_files sent to the Recycle Bin. Among the items from the same
// path it picks the one the journal's facts point at (deleted near the send, then of the recorded
// size, then deleted last), puts it back at its old path or beside it under a free name, and makes
// sure that what came back is the file that left. Runs without the database lock.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "error/error.hpp"
#include "ops/journal.hpp"
#include "ops/recycle_bin.hpp"
#include "platform/trash.hpp"

namespace kelbo {

// What a restore tells its caller before the file step: where the file will land (an error there
// stops the restore before anything moves), and the empty file that holds that name first on a
// drive that needs one (FAT, exFAT).
struct RestoreNotes {
  std::function<Result<void>(const std::filesystem::path& landing)> landing;
  PlaceholderNote placeholder;
};

// The path the file landed at. Every error has no path.
Result<std::filesystem::path> restore(platform::RecycleBin& bin, const std::filesystem::path& src,
                                      const std::optional<RecycleFacts>& facts, const RestoreNotes& notes = {});

// The candidate deleted last; among equal times the one listed later. None for no candidates.
std::optional<std::size_t> newest_entry(std::span<const std::size_t> candidates, std::span<const BinEntry> entries);

// io, logged with the system's words.
AppError restore_error(const std::filesystem::path& src, std::string_view failure);

// Nothing when a file stands at the landing path and, with facts, has the recorded size. A file of
// another size is sent back to the Recycle Bin: a wrong file never stays at the user's path.
Result<void> check_restored(platform::RecycleBin& bin, const std::filesystem::path& landing,
                            const std::optional<RecycleFacts>& facts);

}  // namespace kelbo
