#pragma once
// Keeping the index in step with the program's own file changes at once, without waiting for the
// folder watcher: a moved or renamed file's rows, and what points at it by its path, follow it to
// the new path. The caller holds the database lock for the whole call.

#include <filesystem>

#include "db/sqlite.hpp"
#include "error/error.hpp"

namespace kelbo {

// Moves the rows of exactly `old_path` (same text, same case; nothing under it) to `new_path`:
// the file's row keeps its id, size, times, text and origin while its name, extension, kind and
// group key follow the new name; its pin and its template entry move along. All or nothing.
// Answers whether a file row moved.
Result<bool> index_relocate(sqlite::Connection& db, const std::filesystem::path& old_path,
                            const std::filesystem::path& new_path);

}  // namespace kelbo
