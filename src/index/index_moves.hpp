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
// group key follow the new name, and its program fact is read again from the file now at
// `new_path`; its pin and its template entry move along. Rows still held at
// `new_path` are stale (the file there is the one that moved) and give way. All or nothing.
// Answers whether a file row moved.
Result<bool> index_relocate(sqlite::Connection& db, const std::filesystem::path& old_path,
                            const std::filesystem::path& new_path);

// Brings the index up to date for one path after a change that left no row to move (a renamed
// folder, a file that was not indexed, a new copy): a file is written unless unchanged, a folder
// walked and its files written, and a path that is gone, skipped or hidden loses its rows and
// those of everything under it. Never removes rows of files that a walked folder no longer holds.
// Reads text and walks folders under the caller's lock.
Result<void> reindex_path(sqlite::Connection& db, const std::filesystem::path& path);

}  // namespace kelbo
