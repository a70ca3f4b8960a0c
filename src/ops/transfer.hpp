#pragma once
// Taking one file from its path to a target where nothing exists yet, so that afterwards it is
// either at the target and gone from its old path, or still at its old path. Within one file
// system it is a rename that never replaces; across file systems a copy under a temporary name
// beside the target, a size check, a rename into place and the removal of the original. Touches
// neither the journal nor the index; callers call it with the database lock released.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "error/error.hpp"
#include "ops/journal.hpp"

namespace kelbo {

// The name a copy under way carries beside its target: this prefix, then the target's name.
inline constexpr std::string_view kPartialCopyPrefix = ".kelbo-partial-";

// What proves that a file is the very one the program made: device, inode, size and modified
// time, as text. A file the user put at the same path, even of the same size, does not match.
std::optional<std::string> file_identity(const std::filesystem::path& path);

// What a transfer tells its caller just before it makes something that settling after an exit
// must tell apart from the user's own files, so that the caller can record it in the journal.
struct TransferNotes {
  // A complete copy, about to take the target's name: its identity (file_identity). Settling
  // removes a leftover copy only when it matches.
  std::function<void(const std::string& identity)> copy_made;
  // An empty file about to hold the target's name for the rename that follows (FAT, exFAT).
  PlaceholderNote placeholder;
};

// The free name beside `dst` that a copy on its way there is written under: kPartialCopyPrefix,
// then the target's name (numbered when taken). Settling sweeps such names beside the targets
// of changes an exit cut short.
std::filesystem::path partial_copy_name(const std::filesystem::path& dst);

// Moves the file at `src` (a path require_inside_roots resolved) to `dst` (a path free_name
// chose), creating dst's missing folders. The target folder is opened once, name by name without
// following links, and the file is put into that folder: a folder swapped for a link meanwhile is
// refused or passed by, never followed out of the checked place. With KELBO_ROOTS and
// KELBO_TEST_COPY_MOVES both set, every transfer takes the copy path, so tests on one file system
// exercise it. A drive that cannot keep mode bits or user attributes (FAT, exFAT) takes the copy
// without them.
Result<void> transfer(const std::filesystem::path& src, const std::filesystem::path& dst,
                      const TransferNotes& notes = {});

// io_error of a failed move, with the target as its path when the name was taken, else the source.
AppError move_error(std::error_code error, const std::filesystem::path& src, const std::filesystem::path& dst);

// Deletes a copy the program made; true when it is gone (or was never there). A failure is logged.
bool remove_copy(const std::filesystem::path& path);

}  // namespace kelbo
