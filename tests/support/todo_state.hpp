#pragma once
// A shared state whose connection has the to-do database attached, as the set-up leaves it.

#include <filesystem>
#include <memory>

#include "state/state.hpp"

namespace kelbo::testing {

// make_app_state, then the to-do opening on its connection; fails the calling test when the
// list is unavailable.
std::shared_ptr<AppState> make_todo_state(const std::filesystem::path& data_folder, Roots roots = {});

}  // namespace kelbo::testing
