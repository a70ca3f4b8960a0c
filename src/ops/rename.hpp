#pragma once
// The rule for a name the user types for a file or folder, and giving one file a new name in its
// folder. The user types the stem only; the file keeps its extension. A rename is journalled
// ("rename") and the index follows the file to its new name.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "db/sqlite.hpp"
#include "error/error.hpp"

namespace kelbo {

class AppState;

// Nothing when the name is acceptable, else invalidName with the sentence of the first rule it
// breaks: empty, over 200 bytes, a character names cannot hold, space or period at an end, a name
// Windows reserves (the names stay portable to the school's other computers and shared drives).
Result<void> check_name(std::string_view name);

// Whether the folder holds an entry named exactly `name`, byte for byte (letter case counts), or
// why it could not be listed.
std::expected<bool, std::error_code> folder_has_exact_name(const std::filesystem::path& folder, std::string_view name);

// The index after a rename: the rows of the old path move, or, when the file was not indexed,
// it is indexed under its new name. The caller holds the database lock.
Result<void> reindex_after_rename(sqlite::Connection& db, const std::filesystem::path& old_path,
                                  const std::filesystem::path& new_path);

// Renames the file at `path` to `new_stem` plus its extension, in the same folder; a taken name
// fails with alreadyExists, or with `pick_free` takes the first free "(N)" form. Answers the new
// path (the old one when nothing changes). Holds the database lock for the whole change.
Result<std::string> rename_file(const AppState& state, const std::string& path, const std::string& new_stem,
                                bool pick_free);

}  // namespace kelbo
