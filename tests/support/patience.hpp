#pragma once
// How long a test waits for a state (an answer, a file in the index, a report) before it gives
// up. A test waits only until its condition holds, so this costs nothing when things work; it is a
// safety net against a hang, never a measure, and a busy machine (a load of sixty and more, as CI
// machines have) does not reach it.

#include <chrono>
#include <thread>

namespace kelbo::testing {

inline constexpr std::chrono::seconds kPatience{120};

// Asks `holds` again every few milliseconds until it answers true or kPatience has passed;
// answers its last answer.
template <class Check>
bool wait_until(Check&& holds) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kelbo::testing
