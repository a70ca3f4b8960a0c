#pragma once
// The folders Kelbo looks in, as the user may change them.

#include <string_view>

namespace kelbo {

class AppState;

// Whether the user may take this root folder out of the folders to look in: every root but the
// Documents and the Downloads folder. Compared canonically where the paths resolve, as sent
// otherwise. Never fails.
bool is_removable_root(const AppState& state, std::string_view folder);

}  // namespace kelbo
