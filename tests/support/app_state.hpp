#pragma once
// A shared state for tests: a fresh main database in a temp folder, as the set-up builds it.

#include <filesystem>
#include <memory>

#include "state/state.hpp"

namespace kelbo::testing {

// Opens (creating it and its folder) "kelbo.sqlite" in `data_folder`; fails the calling test when it cannot.
std::shared_ptr<AppState> make_app_state(const std::filesystem::path& data_folder, Roots roots = {},
                                         StartOutcomes outcomes = {});

}  // namespace kelbo::testing
