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
#include "platform/trash.hpp"

namespace kelbo {

class AppState;

// The entries this call wrote, in the order of `paths`, read back after the arrival check. A path
// whose file is gone is skipped; a path outside the roots (or a database failure) ends the call
// with its error, and what was sent before stays sent. Holds the database lock for the whole run,
// so no other writer comes between a file's entry and its arrival check.
Result<std::vector<Op>> recycle(const AppState& state, platform::RecycleBin& bin, std::span<const std::string> paths);

}  // namespace kelbo
