#pragma once
// Taking one file from its path to a target where nothing exists yet, so that afterwards it is
// either at the target and gone from its old path, or still at its old path. Within one file
// system it is a rename that never replaces; across file systems a copy under a temporary name
// beside the target, a size check, a rename into place and the removal of the original. Touches
// neither the journal nor the index; callers call it with the database lock released.

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "error/error.hpp"

namespace kelbo {

// The name a copy under way carries beside its target: this prefix, then the target's name.
inline constexpr std::string_view kPartialCopyPrefix = ".kelbo-partial-";

// Moves the file at `src` (a path require_inside_roots resolved) to `dst` (a path free_name
// chose), creating dst's missing folders. With KELBO_ROOTS and KELBO_TEST_COPY_MOVES both set,
// every transfer takes the copy path, so tests on one file system exercise it.
Result<void> transfer(const std::filesystem::path& src, const std::filesystem::path& dst);

// Renames without ever replacing what is at `to`: renameat2 with RENAME_NOREPLACE, or, where the
// file system refuses that flag, a hard link and the removal of the old name. EXDEV when the two
// lie on different file systems.
std::expected<void, std::error_code> rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// io_error of a failed move, with the target as its path when the name was taken, else the source.
AppError move_error(std::error_code error, const std::filesystem::path& src, const std::filesystem::path& dst);

// Deletes a copy the program made; true when it is gone (or was never there). A failure is logged.
bool remove_copy(const std::filesystem::path& path);

}  // namespace kelbo
