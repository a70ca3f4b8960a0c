#include "worker/give_way.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "state/state.hpp"
#include "worker/index_chunk.hpp"

namespace kelbo {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting scan looks again, and how long it lets a thread that waits for the lock take it.
constexpr auto kLookAgain = std::chrono::microseconds(500);
constexpr auto kMostLockHandOver = std::chrono::milliseconds(20);
// The machine counts as busy while tasks waited for a processor this share of the time, in percent.
constexpr double kBusyPressure = 20;
// How long a reading of how busy the machine is stays good: a batch takes milliseconds.
constexpr auto kBusyReadingLife = std::chrono::milliseconds(100);

// The share of the last ten seconds in which some task was ready to run and waited for a
// processor, as the kernel keeps it (/proc/pressure/cpu, "some avg10"), in percent; none where it
// keeps none.
std::optional<double> processor_pressure() {
  std::ifstream in("/proc/pressure/cpu");
  std::string some, average;
  if (!(in >> some >> average) || some != "some" || !average.starts_with("avg10=")) return std::nullopt;
  const char* digits = average.c_str() + 6;
  char* end = nullptr;
  const double percent = std::strtod(digits, &end);
  if (end == digits) return std::nullopt;
  return percent;
}

// Tasks that wait for a processor tell that others want the machine, whatever the scan's own
// threads add to its load; only where the kernel keeps no such figure does a load of twice the
// cores count as busy.
bool pressed_now() {
  if (auto pressure = processor_pressure()) return *pressure >= kBusyPressure;
  double load[1] = {0};
  if (::getloadavg(load, 1) != 1) return false;
  return load[0] >= 2.0 * static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

bool machine_is_busy() {
  // Read at most every kBusyReadingLife, whichever thread asks.
  static std::mutex mutex;
  static Clock::time_point read_at;
  static bool busy = false;
  std::lock_guard lock(mutex);
  if (const auto now = Clock::now(); read_at == Clock::time_point() || now - read_at >= kBusyReadingLife) {
    busy = pressed_now();
    read_at = now;
  }
  return busy;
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
