/*
 * Purges and snapshots the tasks and decides on a reminder in one hold of the database lock, then
 * shows the reminder with the lock free and takes the lock again to save the day. Both public
 * overloads end in run_jobs and differ in where the clock reading comes from.
 */
#include "worker/periodic_jobs.hpp"

#include <optional>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "log/log.hpp"
#include "state/state.hpp"
#include "tasks/upkeep.hpp"

namespace kelbo {
namespace {

void run_jobs(const AppState& state, Notifier& notifier, const ClockReading& clock, bool notifications) {
  auto& log = log::target("kelbo_lib::worker");
  std::optional<Reminder> reminder;
  {
    auto db = lock_db(state);
    purge_tasks(*db, clock.now);
    snapshot_tasks(*db, state.data_folder, clock);
    reminder = reminder_due(*db, notifications, clock);
  }
  if (!reminder) return;
  // Shown without the lock: the desktop may take its time to answer.
  if (auto shown = notifier.show(kReminderTitle, reminder->body); !shown) {
    log.warn("reminder notification: {}", shown.error());
    return;
  }
  log.info("morning reminder shown ({} due today, {} overdue)", reminder->due_today, reminder->overdue);
  auto db = lock_db(state);
  // Reached only once the notification was shown: a failed show returns above and leaves the day
  // unsaved, as does a run with no reminder due.
  if (auto saved = set_setting(*db, kRemindedDayKey, format_day(clock.today)); !saved)
    log.warn("reminder day not saved: {}", saved.error().message);
}

}  // namespace

void run_periodic_jobs(const AppState& state, Notifier& notifier) {
  const bool notifications = load_settings(state).notifications;
  run_jobs(state, notifier, read_clock(), notifications);
}

void run_periodic_jobs(const AppState& state, Notifier& notifier, const ClockReading& clock) {
  run_jobs(state, notifier, clock, load_settings(state).notifications);
}

}  // namespace kelbo
