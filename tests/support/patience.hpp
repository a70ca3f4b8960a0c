#pragma once
// How long a test waits for a state (an answer, a file in the index, a report) before it gives
// up. A test waits only until its condition holds, so this costs nothing when things work; it is a
// safety net against a hang, never a measure, and a busy machine (a load of sixty and more, as CI
// machines have) does not reach it.

#include <chrono>

namespace kelbo::testing {

inline constexpr std::chrono::seconds kPatience{120};

}  // namespace kelbo::testing
