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

namespace kelbo {

// The name a copy under way carries beside its target: this prefix, then the target's name.
inline constexpr std::string_view kPartialCopyPrefix = ".kelbo-partial-";

// What proves that a file is the very one the program made: device, inode, size and modified
// time, as text. A file the user put at the same path, even of the same size, does not match.
std::optional<std::string> file_identity(const std::filesystem::path& path);

// Told the identity of a complete copy before it takes the target's name, so that the caller can
// record it: settling at the next start removes a leftover copy only when it matches.
using CopyMade = std::function<void(const std::string& identity)>;

// Moves the file at `src` (a path require_inside_roots resolved) to `dst` (a path free_name
// chose), creating dst's missing folders. With KELBO_ROOTS and KELBO_TEST_COPY_MOVES both set,
// every transfer takes the copy path, so tests on one file system exercise it. A drive that
// cannot keep mode bits or user attributes (FAT, exFAT) takes the copy without them.
Result<void> transfer(const std::filesystem::path& src, const std::filesystem::path& dst,
                      const CopyMade& copy_made = {});

// Renames without ever replacing what is at `to`: renameat2 with RENAME_NOREPLACE; where the
// file system refuses that flag, a hard link and the removal of the old name; where it has no
// hard links either (FAT, exFAT), the name is first taken with an empty file made exclusively,
// which the rename then replaces. EXDEV when the two lie on different file systems.
std::expected<void, std::error_code> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// io_error of a failed move, with the target as its path when the name was taken, else the source.
AppError move_error(std::error_code error, const std::filesystem::path& src, const std::filesystem::path& dst);

// Deletes a copy the program made; true when it is gone (or was never there). A failure is logged.
bool remove_copy(const std::filesystem::path& path);

}  // namespace kelbo
