#pragma once
// Housekeeping of the to-do list, run by the worker's periodic block: the purge of tasks deleted
// a week ago or done 30 days ago, the daily snapshot that the opening restores from, and the
// morning reminder. None of them answers an error: each logs its own failure.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "tasks/days.hpp"

namespace kelbo {

inline constexpr std::int64_t kDeletedTaskKeptSeconds = 604'800;
inline constexpr std::int64_t kReminderFromSecond = 25'200;  // 07:00 local time
inline constexpr std::size_t kReminderTitles = 3;
inline constexpr const char* kSnapshotDayKey = "tasks_snapshot_on";
inline constexpr const char* kRemindedDayKey = "reminded_on";
inline constexpr const char* kReminderTitle = "To do today";

void purge_tasks(sqlite::Connection& db, std::int64_t now);

// At most one snapshot a local day; an empty list never replaces a snapshot that holds tasks.
void snapshot_tasks(sqlite::Connection& db, const std::filesystem::path& data_folder, const ClockReading& clock);

// What the morning reminder would show now.
struct Reminder {
  std::string body;
  std::size_t due_today = 0;
  std::size_t overdue = 0;
};

// The reading and deciding part of the reminder: none when notifications are off, it was shown
// today, it is before 07:00, or nothing is due today or overdue.
std::optional<Reminder> reminder_due(sqlite::Connection& db, bool notifications, const ClockReading& clock);

// "A, B, C and 2 more. Also 1 overdue." / "1 task is overdue." / "4 tasks are overdue."
std::string reminder_body(const std::vector<std::string>& due_today, std::size_t overdue);

}  // namespace kelbo
