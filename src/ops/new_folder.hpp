#pragma once
// Making one new, empty folder inside a folder of the roots, journalled ("newFolder") so that it
// shows in the activity list and its undo removes it again while it is empty.

#include <string>

#include "error/error.hpp"

namespace kelbo {

class AppState;

// Creates `name` (one level, checked by check_name before anything else) in `parent`; answers the
// new folder's path, built on the parent as the roots check resolved it. Holds the database lock
// for the whole change.
Result<std::string> create_folder(const AppState& state, const std::string& parent, const std::string& name);

}  // namespace kelbo
