#pragma once
// The folders Kelbo looks in, as the user may change them: adding a folder, taking one away, and
// which root folders may be taken away. Changes are stored at once and count from the next start.

#include <optional>
#include <string>
#include <string_view>

#include "db/settings.hpp"
#include "error/error.hpp"

namespace kelbo {

class AppState;

// Whether the user may take this root folder out of the folders to look in: every root but the
// Documents and the Downloads folder. Compared canonically where the paths resolve, as sent
// otherwise. Never fails.
bool is_removable_root(const AppState& state, std::string_view folder);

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
