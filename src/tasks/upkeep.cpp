/*
 * Purges old rows, saves a daily copy of the database and works out the text of the morning
 * reminder. The snapshot goes through a temporary file and two generations, so a failed step
 * leaves earlier copies to restore from, and its day is recorded only at the end. The reminder
 * reads the open dated tasks, sorts them into due today and overdue, and hands the result to
 * reminder_body. Inner helpers return errors, which the public functions log and do not pass on.
 */
#include "tasks/upkeep.hpp"

#include <fmt/format.h>

#include "db/database.hpp"
#include "log/log.hpp"
#include "tasks/tasks.hpp"
#include "tasks/todo_db.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

spdlog::logger& worker_log() { return log::target("kelbo_lib::worker"); }

// Live tasks in a snapshot file; one that cannot be opened or counted holds none.
std::int64_t snapshot_live_tasks(const fs::path& path) {
  if (!path_is_there(path)) return 0;
  auto db = sqlite::Connection::open(path.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!db) return 0;
  auto query = db->prepare("SELECT count(*) FROM tasks WHERE deleted_at IS NULL");
  if (!query) return 0;
  auto row = query->step();
  if (!row || !*row) return 0;
  return query->integer(0).value_or(0);
}

// Unlike the count for a snapshot, a failure here is an error: taking it for 0 could be mistaken
// for an emptied list.
Result<std::int64_t> live_tasks(sqlite::Connection& db) {
  auto query = db.prepare("SELECT count(*) FROM todo.tasks WHERE deleted_at IS NULL");
  if (!query) return std::unexpected(db_read_error(query.error()));
  auto row = query->step();
  if (!row) return std::unexpected(db_read_error(row.error()));
  auto count = query->integer(0);
  if (!count) return std::unexpected(db_read_error(count.error()));
  return *count;
}

// The snapshot's steps; false when it stopped early on purpose, an error when a step failed.
Result<bool> write_snapshot(sqlite::Connection& db, const fs::path& data_folder, const std::string& today) {
  auto last = get_setting(db, kSnapshotDayKey);
  if (!last) return std::unexpected(last.error());
  // Compared as text, so today must come from format_day, as the stored value did.
  if (*last && **last == today) return false;

  auto live = live_tasks(db);
  if (!live) return std::unexpected(live.error());
  if (*live == 0) {
    // A list emptied by mistake must not push out the copies that could bring it back.
    for (std::string_view name : {kTasksSnapshotName, kTasksPreviousSnapshotName}) {
      if (snapshot_live_tasks(data_folder / name) > 0) {
        log::target("kelbo_lib::tasks").warn("tasks snapshot skipped: the list is empty while {} holds tasks", name);
        // The day is not recorded, so a task added later today can still be saved today.
        return false;
      }
    }
  }

  const fs::path temp = data_folder / kTasksSnapshotTempName;
  const fs::path newest = data_folder / kTasksSnapshotName;
  std::error_code error;
  // VACUUM INTO refuses a target that already has content, so a leftover from an interrupted run
  // must go first. remove also answers false when there was nothing to remove; only error tells a
  // real failure.
  if (path_is_there(temp) && !fs::remove(temp, error) && error) return std::unexpected(io_error(error));
  // Writes one complete file that includes changes still in the WAL, which copying tasks.sqlite
  // alone could miss. SQLite does not allow VACUUM inside a transaction, so the caller must not
  // have one open.
  if (auto vacuumed = execute_with_text(db, "VACUUM todo INTO ?1", temp.string()); !vacuumed)
    return std::unexpected(db_write_error(vacuumed.error()));
  // A damaged newest copy is not passed on, as it would overwrite a previous one that may still be
  // good.
  if (path_is_there(newest) && database_is_healthy(newest)) {
    fs::copy_file(newest, data_folder / kTasksPreviousSnapshotName, fs::copy_options::overwrite_existing, error);
    if (error) return std::unexpected(io_error(error));
  }
  // The newest name is replaced only once the temporary file is complete; until then the old
  // snapshot stays in place.
  fs::rename(temp, newest, error);
  if (error) return std::unexpected(io_error(error));
  // Last on purpose: if an earlier step fails, the day stays unrecorded and the next run tries
  // again.
  if (auto saved = set_setting(db, kSnapshotDayKey, today); !saved) return std::unexpected(saved.error());
  return true;
}

struct DueRow {
  std::string title;
  Day due;
};

// A failed read, a missing value or unreadable text all count as not reminded, so a bad setting
// cannot silence the reminder.
bool reminded_today(sqlite::Connection& db, Day today) {
  auto day = get_setting(db, kRemindedDayKey);
  if (!day || !*day) return false;
  auto parsed = parse_day(**day);
  return parsed && *parsed == today;
}

}  // namespace

// Either age is enough, and both limits are strict. With now at 3,000,000, rows deleted before
// 2,395,200 or done before 408,000 go.
void purge_tasks(sqlite::Connection& db, std::int64_t now) {
  auto purged = db_execute(db,
                           "DELETE FROM todo.tasks WHERE (deleted_at IS NOT NULL AND deleted_at < ?1) OR "
                           "(done_at IS NOT NULL AND done_at < ?2)",
                           {now - kDeletedTaskKeptSeconds, now - kDoneTaskKeptSeconds});
  if (!purged) worker_log().warn("tasks purge: {}", purged.error().message);
}

void snapshot_tasks(sqlite::Connection& db, const fs::path& data_folder, const ClockReading& clock) {
  auto written = write_snapshot(db, data_folder, format_day(clock.today));
  if (!written)
    worker_log().warn("tasks snapshot: {}", written.error().message);
  else if (*written)
    worker_log().info("tasks snapshot saved");
}

std::optional<Reminder> reminder_due(sqlite::Connection& db, bool notifications, const ClockReading& clock) {
  const bool reminded = reminded_today(db, clock.today);
  auto query = db.prepare(
      "SELECT title, due FROM todo.tasks WHERE done_at IS NULL AND deleted_at IS NULL AND due IS NOT NULL "
      "ORDER BY due, created_at, id");
  // The lambda gathers every read failure into one Result, so it is logged in a single place
  // below.
  auto rows = [&]() -> Result<std::vector<DueRow>> {
    if (!query) return std::unexpected(db_read_error(query.error()));
    std::vector<DueRow> due;
    for (;;) {
      auto step = query->step();
      if (!step) return std::unexpected(db_read_error(step.error()));
      if (!*step) return due;
      auto title = query->text(0);
      auto text = query->text(1);
      if (!title || !text) return std::unexpected(db_read_error(title ? text.error() : title.error()));
      // A row whose due text is not a day is left out without failing the others.
      if (auto day = parse_day(*text)) due.push_back({std::move(*title), *day});
    }
  }();
  if (!rows) {
    worker_log().warn("tasks reminder: {}", rows.error().message);
    return std::nullopt;
  }
  // Tested after the query, so read failures are logged even when no reminder would be shown. The
  // start is inclusive: second 25,199 gives none, second 25,200 may give one.
  if (!notifications || reminded || clock.second_of_day < kReminderFromSecond) return std::nullopt;

  std::vector<std::string> today;
  std::size_t overdue = 0;
  for (auto& row : *rows) {
    // Titles due today keep the query's order, oldest task first, which decides the ones named in
    // the text. Later days match neither test and are ignored.
    if (row.due == clock.today) today.push_back(std::move(row.title));
    if (row.due < clock.today) ++overdue;
  }
  if (today.empty() && overdue == 0) return std::nullopt;
  return Reminder{reminder_body(today, overdue), today.size(), overdue};
}

// Expects at least one task due or overdue; reminder_due returns before calling it with neither.
std::string reminder_body(const std::vector<std::string>& due_today, std::size_t overdue) {
  if (due_today.empty()) return overdue == 1 ? "1 task is overdue." : fmt::format("{} tasks are overdue.", overdue);
  std::string named;
  for (std::size_t i = 0; i < due_today.size() && i < kReminderTitles; ++i) {
    if (i > 0) named += ", ";
    named += due_today[i];
  }
  // Five titles give three names "and 2 more."; exactly three give "A, B, C." with no remainder.
  std::string body = due_today.size() > kReminderTitles
                         ? fmt::format("{} and {} more.", named, due_today.size() - kReminderTitles)
                         : named + ".";
  if (overdue > 0) body += fmt::format(" Also {} overdue.", overdue);
  return body;
}

}  // namespace kelbo
