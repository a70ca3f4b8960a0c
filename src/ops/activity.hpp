#pragma once
// The recent history of changes for the Activity view: every settled entry of the newest 200 user
// actions, where an action is a whole batch or one change without a batch.

#include <vector>

#include "error/error.hpp"
#include "ops/journal.hpp"

namespace kelbo {

class AppState;

inline constexpr int kActivityActions = 200;

// Newest entry first. Pending entries are never listed; a batch counts as one action however
// many entries it has, so the list may hold more than 200 entries.
Result<std::vector<Op>> list_activity(const AppState& state);

}  // namespace kelbo
