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
#include "ops/journal.hpp"

namespace kelbo {

class AppState;

// Where a file waits for a moment while only the capitals of its name change.
inline constexpr std::string_view kCaseChangePrefix = ".kelbo-rename-";

// Nothing when the name is acceptable, else invalidName with the sentence of the first rule it
// breaks: empty, over 200 bytes, a character names cannot hold, a direction mark that could
// disguise an extension, space or period at an end or a period at the start (such a name hides
// the file from Find and from file managers), a name Windows reserves (the names stay portable
// to the school's other computers and shared drives).
Result<void> check_name(std::string_view name);

// Renames a file to a name that differs only in capitals, in a folder that does not tell the two
// apart (FAT, exFAT): a direct rename there would find the file itself in the way. Through a free
// hidden name beside it (kCaseChangePrefix); when the second step fails, the file goes back to its
// old name. `notes` hears of the hidden name before the first step, and of each empty file that
// holds a name for a step before it is made.
std::expected<void, std::error_code> change_capitals(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     const StepNotes& notes = {});

// Whether two paths name one folder's entry but for capitals: only a change between such names
// goes through a hidden name.
bool differ_only_in_capitals(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether something answers to `name` only because its folder ignores capitals and finds the file
// listed as `listed` under it: the same folder, the same name but for capitals, and no entry spelled exactly
// as `name`. (Inode numbers cannot tell: the FUSE drivers give each spelling its own.)
bool answers_through_capitals(const std::filesystem::path& name, const std::filesystem::path& listed);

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
