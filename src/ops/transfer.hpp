#pragma once
// Taking one file from its path to a target where nothing exists yet, so that afterwards it is
// either at the target and gone from its old path, or still at its old path. Within one file
// system it is a rename that never replaces; across file systems a copy under a temporary name
// beside the target, a size check, a rename into place and the removal of the original. Touches
// neither the journal nor the index; callers call it with the database lock released.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "error/error.hpp"
#include "ops/journal.hpp"

namespace kelbo {

// The name a copy under way carries beside its target: this prefix, then the target's name.
inline constexpr std::string_view kPartialCopyPrefix = ".kelbo-partial-";

// The free name beside `dst` that a copy on its way there is written under: kPartialCopyPrefix,
// then the target's name (numbered when taken). Settling sweeps such names beside the targets
// of changes an exit cut short.
std::filesystem::path partial_copy_name(const std::filesystem::path& dst);

// Moves the file at `src` (a path require_inside_roots resolved) to `dst` (a path free_name
// chose), creating dst's missing folders. Both folders are opened once, name by name without
// following links, and the file is taken from the one and put into the other: a folder swapped
// for a link meanwhile is refused or passed by, never followed out of the checked places. With
// KELBO_ROOTS and KELBO_TEST_COPY_MOVES both set, every transfer takes the copy path, so tests on
// one file system exercise it. A drive that cannot keep mode bits or user attributes (FAT, exFAT)
// takes the copy without them. `notes` hears of the copy and of the empty file that holds the
// target's name before either takes it.
Result<void> transfer(const std::filesystem::path& src, const std::filesystem::path& dst, const StepNotes& notes = {});

// Whether a transfer of `src` to the target `dst` copies the file rather than renaming it: the
// test switch above is on, or a rename between the two would cross a file system or a mount (the
// file against the nearest folder of `dst` that exists, links followed). Looks at these two paths
// only, so that it is cheap enough to ask before choosing where a change runs; a path that cannot
// be read counts as no copy, since the transfer then fails at once.
bool transfer_copies(const std::filesystem::path& src, const std::filesystem::path& dst);

// io_error of a failed move, with the target as its path when the name was taken, else the source.
AppError move_error(std::error_code error, const std::filesystem::path& src, const std::filesystem::path& dst);

// Deletes a copy the program made; true when it is gone (or was never there). A failure is logged.
bool remove_copy(const std::filesystem::path& path);

}  // namespace kelbo
