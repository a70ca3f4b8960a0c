#pragma once
// The worker's periodic block: the to-do list's purge, daily snapshot and morning reminder, in
// that order, with one reading of the clock. The database lock is held from the purge through
// the reminder's decision and let go before the notification is shown.

#include <chrono>

#include "tasks/days.hpp"
#include "worker/notifier.hpp"

namespace kelbo {

class AppState;

// The least time between the starts of two runs.
inline constexpr std::chrono::seconds PERIODIC_INTERVAL{900};

void run_periodic_jobs(const AppState& state, Notifier& notifier);
// The same with a given clock reading.
void run_periodic_jobs(const AppState& state, Notifier& notifier, const ClockReading& clock);

}  // namespace kelbo
