#pragma once
// The folders Kelbo looks in, as the user may change them: adding a folder, taking one away, and
// which root folders may be taken away. Changes are stored at once and count from the next start.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/settings.hpp"
#include "error/error.hpp"

namespace kelbo {

class AppState;

// Whether the user may take this root folder out of the folders to look in: every root but the
// Documents and the Downloads folder. Compared canonically where the paths resolve, as sent
// otherwise. Never fails.
bool is_removable_root(const AppState& state, std::string_view folder);

// The roots as the page lists them, read through the state's root survey within `patience`, so
// that a drive that does not answer holds up none of it.
struct RootListing {
  std::vector<std::string> folders;    // the roots that exist as folders, canonical (root_folders)
  std::vector<std::string> removable;  // those of them that is_removable_root allows
  std::optional<std::string> school_files;  // in Documents, when there is one (school_files_root)
};

RootListing list_roots(const AppState& state, std::chrono::milliseconds patience);

// Adds a folder to look in: refuses a folder that is missing, a whole drive, the home folder, a
// folder holding a root, and a root or a folder inside one. A known folder taken away earlier
// comes back by leaving the excluded list; any other folder joins the added list once. Answers
// the record as saved. `home` is the user's home folder, when there is one.
Result<Settings> add_folder(const AppState& state, std::string_view path, const std::optional<std::string>& home);

// Takes a folder out of the folders to look in: refuses Documents and Downloads; an added folder
// leaves the added list (every spelling of it), any other joins the excluded list once. Answers
// the record as saved.
Result<Settings> remove_folder(const AppState& state, std::string_view path);

}  // namespace kelbo
