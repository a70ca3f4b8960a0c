#include "worker/give_way.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "state/state.hpp"
#include "worker/index_chunk.hpp"

namespace kelbo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting scan looks again, and how long it lets a thread that waits for the lock take it.
constexpr auto kLookAgain = std::chrono::microseconds(500);
constexpr auto kMostLockHandOver = std::chrono::milliseconds(20);

}  // namespace

bool machine_is_busy() {
  double load[1] = {0};
  if (::getloadavg(load, 1) != 1) return false;
  return load[0] >= static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
}

void wait_for_searches(const AppState& state, std::chrono::nanoseconds most_wait) {
  for (const auto started = Clock::now(); contention(state).searches > 0 && Clock::now() - started < most_wait;)
    std::this_thread::sleep_for(kLookAgain);
}

std::chrono::nanoseconds give_way(const AppState& state, std::chrono::nanoseconds most_search_wait) {
  const auto started = Clock::now();
  wait_for_searches(state, most_search_wait);
  // The lock is free now, but a thread woken for it may not have taken it yet.
  for (const auto handing = Clock::now();
       contention(state).lock_waiters > 0 && Clock::now() - handing < kMostLockHandOver;)
    std::this_thread::sleep_for(kLookAgain);
  if (machine_is_busy()) std::this_thread::sleep_for(CHUNK_PAUSE);
  return Clock::now() - started;
}

}  // namespace kelbo
