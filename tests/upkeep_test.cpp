// The to-do upkeep: purge, daily snapshot and morning reminder, and the worker's periodic run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "support/app_state.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/todo_state.hpp"
#include "tasks/task_life.hpp"
#include "tasks/tasks.hpp"
#include "tasks/todo_db.hpp"
#include "tasks/upkeep.hpp"
#include "worker/notifier.hpp"
#include "worker/periodic_jobs.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// The instant and the calendar day are independent here: now stays at 1'000'000'000 whatever day
// is passed, and the default second_of_day is 28,800, which is 08:00. The parsed day is
// dereferenced unchecked, so callers must pass a valid date.
ClockReading at(const char* day, std::int64_t second_of_day = 8 * 3600, std::int64_t now = 1'000'000'000) {
  return {now, *parse_day(day), second_of_day};
}

// Each test gets its own folder and to-do state. The helpers take the database lock for the length
// of one call, so a test that locks for itself ends that scope before it calls them.
struct Upkeep : ::testing::Test {
  testing::TempFolder tmp;
  fs::path data = tmp / "data";
  std::shared_ptr<AppState> state = testing::make_todo_state(data);

  std::int64_t add(const std::string& title, std::optional<std::string> due = std::nullopt, std::int64_t created = 1) {
    auto db = lock_db(*state);
    return add_task(*db, title, due, created).value().id;
  }
  // An ASSERT in a helper only returns from the helper. The test goes on after a failed statement,
  // though it is marked as failed.
  void sql(const std::string& statement, std::initializer_list<sqlite::Param> params = {}) {
    auto db = lock_db(*state);
    ASSERT_TRUE(db_execute(*db, statement, params)) << statement;
  }
  std::vector<std::string> titles() {
    auto db = lock_db(*state);
    auto query = db->prepare("SELECT title FROM todo.tasks ORDER BY id");
    return collect_text_column(*query).value();
  }
  // No value means the key is not set. A failed read does not pass for that, because value() is
  // called on the outer result first.
  std::optional<std::string> setting(const char* key) {
    auto db = lock_db(*state);
    return get_setting(*db, key).value();
  }
  void snapshot(const ClockReading& clock) {
    auto db = lock_db(*state);
    snapshot_tasks(*db, data, clock);
  }
  std::int64_t live_in(const fs::path& file) {
    auto db = sqlite::Connection::open(file.string(), SQLITE_OPEN_READONLY);
    EXPECT_TRUE(db);
    auto query = db->prepare("SELECT count(*) FROM tasks WHERE deleted_at IS NULL");
    EXPECT_TRUE(query && *query->step());
    return query->integer(0).value_or(-1);
  }
};

TEST_F(Upkeep, ThePurgeRemovesOldDeletedAndDoneTasksWithTheirFiles) {
  const std::int64_t now = 10'000'000;
  const auto deleted_edge = add("deleted exactly a week ago");
  const auto deleted_old = add("deleted a week and a second ago");
  const auto done_edge = add("done exactly 30 days ago");
  const auto done_old = add("done 30 days and a second ago");
  // Neither deleted nor done, so its long-past due date and creation time must not get it purged.
  add("open for years", "2001-01-01");
  // Both limits are tested on either side: a task aged exactly the kept time stays, and one second
  // more removes it. With a week of 604,800 seconds, a deletion stamp of 9,395,200 survives and
  // 9,395,199 does not.
  sql("UPDATE todo.tasks SET deleted_at = ?2 WHERE id = ?1", {deleted_edge, now - kDeletedTaskKeptSeconds});
  sql("UPDATE todo.tasks SET deleted_at = ?2 WHERE id = ?1", {deleted_old, now - kDeletedTaskKeptSeconds - 1});
  sql("UPDATE todo.tasks SET done_at = ?2 WHERE id = ?1", {done_edge, now - kDoneTaskKeptSeconds});
  sql("UPDATE todo.tasks SET done_at = ?2 WHERE id = ?1", {done_old, now - kDoneTaskKeptSeconds - 1});
  // Belongs to a task that will be purged, so the count of zero at the end shows that its file
  // rows go with it.
  sql("INSERT INTO todo.task_files(task_id, path, added_at) VALUES(?1, '/x/a.pdf', 1)", {deleted_old});
  {
    auto db = lock_db(*state);
    purge_tasks(*db, now);
  }
  EXPECT_EQ(titles(), (std::vector<std::string>{"deleted exactly a week ago", "done exactly 30 days ago",
                                                "open for years"}));
  auto db = lock_db(*state);
  auto files = db->prepare("SELECT count(*) FROM todo.task_files");
  ASSERT_TRUE(files && *files->step());
  EXPECT_EQ(files->integer(0).value(), 0);
}

TEST_F(Upkeep, APurgeWithoutTheListLogsItsWarning) {
  // This state is built without the to-do fixture. The purge hands nothing back to the test, so
  // the single warning is what shows the failure.
  auto bare = testing::make_app_state(tmp / "bare");
  LogCapture log;
  auto db = lock_db(*bare);
  purge_tasks(*db, 1);
  ASSERT_EQ(log.messages("kelbo_lib::worker").size(), 1u);
  EXPECT_TRUE(log.messages("kelbo_lib::worker")[0].starts_with("tasks purge: "));
}

TEST_F(Upkeep, OneSnapshotADayAndTheOneBeforeIsKept) {
  add("First");
  LogCapture log;
  snapshot(at("2025-03-03"));
  EXPECT_EQ(log.messages("kelbo_lib::worker"), std::vector<std::string>{"tasks snapshot saved"});
  EXPECT_EQ(setting(kSnapshotDayKey), "2025-03-03");
  EXPECT_EQ(live_in(data / "tasks.backup.sqlite"), 1);
  EXPECT_FALSE(fs::exists(data / "tasks.backup.previous.sqlite"));

  add("Second");
  log.clear();
  // Fifteen hours later but the same day, so nothing is written or logged, and the snapshot still
  // counts one task although the list now has two.
  snapshot(at("2025-03-03", 23 * 3600));
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(live_in(data / "tasks.backup.sqlite"), 1);

  // A new day moves the one-task snapshot to the previous file and writes a fresh one with two
  // tasks. The temporary file must be gone afterwards.
  snapshot(at("2025-03-04"));
  EXPECT_EQ(live_in(data / "tasks.backup.sqlite"), 2);
  EXPECT_EQ(live_in(data / "tasks.backup.previous.sqlite"), 1);
  EXPECT_FALSE(fs::exists(data / "tasks.backup.tmp"));
  EXPECT_TRUE(database_is_healthy(data / "tasks.backup.sqlite"));
}

TEST_F(Upkeep, AnEmptiedListDoesNotPushOutASnapshotThatHoldsTasks) {
  const auto only = add("Only");
  snapshot(at("2025-03-03"));
  // The row stays in the table but is no longer live, which is enough for the list to count as
  // empty.
  sql("UPDATE todo.tasks SET deleted_at = 5 WHERE id = ?1", {only});
  LogCapture log;
  // The same day twice on purpose: a skipped snapshot does not record its day, so the second pass
  // tries again and logs the message a second time.
  for (const char* day : {"2025-03-04", "2025-03-04"}) snapshot(at(day));
  EXPECT_EQ(log.messages("kelbo_lib::tasks"),
            std::vector<std::string>(
                2, "tasks snapshot skipped: the list is empty while tasks.backup.sqlite holds tasks"));
  EXPECT_EQ(setting(kSnapshotDayKey), "2025-03-03");
  EXPECT_EQ(live_in(data / "tasks.backup.sqlite"), 1);

  add("Back");
  snapshot(at("2025-03-04"));
  EXPECT_EQ(setting(kSnapshotDayKey), "2025-03-04");
}

// With no earlier snapshot there are no tasks to protect, so an empty list is saved and its day
// recorded.
TEST_F(Upkeep, AnEmptyListIsSnapshotWhenTheSnapshotsAreEmptyToo) {
  snapshot(at("2025-03-03"));
  EXPECT_EQ(setting(kSnapshotDayKey), "2025-03-03");
  EXPECT_EQ(live_in(data / "tasks.backup.sqlite"), 0);
}

TEST_F(Upkeep, ADamagedSnapshotIsReplacedButNotKeptAsThePreviousOne) {
  add("Task");
  testing::make_damaged_database(data / "tasks.backup.sqlite");
  // Two live rows, unlike the single task in the list, so a count of 2 at the end proves that the
  // damaged file did not take this one's place.
  testing::make_database(data / "tasks.backup.previous.sqlite", "CREATE TABLE tasks(deleted_at); INSERT INTO tasks VALUES(NULL), (NULL);");
  std::ofstream(data / "tasks.backup.tmp") << "left by a crash";
  snapshot(at("2025-03-03"));
  EXPECT_EQ(setting(kSnapshotDayKey), "2025-03-03");
  EXPECT_EQ(live_in(data / "tasks.backup.sqlite"), 1);
  EXPECT_EQ(live_in(data / "tasks.backup.previous.sqlite"), 2);
}

TEST_F(Upkeep, AFailedSnapshotLeavesNoDaySoTheNextPassTriesAgain) {
  add("Task");
  // A folder with something in it stands where the snapshot belongs, and a file cannot be renamed
  // over it.
  fs::create_directories(data / "tasks.backup.sqlite" / "in the way");
  LogCapture log;
  snapshot(at("2025-03-03"));
  ASSERT_EQ(log.messages("kelbo_lib::worker").size(), 1u);
  EXPECT_TRUE(log.messages("kelbo_lib::worker")[0].starts_with("tasks snapshot: "));
  EXPECT_FALSE(setting(kSnapshotDayKey));
}

TEST(ReminderBody, NamesUpToThreeTitlesAndCountsTheRest) {
  // With today's tasks, overdue ones are a trailing count; without any, they make the whole
  // sentence, in singular or plural. Five titles give three names "and 2 more".
  struct Case {
    std::vector<std::string> today;
    std::size_t overdue;
    const char* body;
  } cases[] = {
      {{"A"}, 0, "A."},
      {{"A", "B"}, 1, "A, B. Also 1 overdue."},
      {{"A", "B", "C"}, 0, "A, B, C."},
      {{"A", "B", "C", "D"}, 0, "A, B, C and 1 more."},
      {{"A", "B", "C", "D", "E"}, 2, "A, B, C and 2 more. Also 2 overdue."},
      {{}, 1, "1 task is overdue."},
      {{}, 4, "4 tasks are overdue."},
  };
  for (const auto& c : cases) EXPECT_EQ(reminder_body(c.today, c.overdue), c.body);
}

TEST_F(Upkeep, TheReminderIsDueFromSevenWithTasksDueOrOverdue) {
  add("Later", "2025-03-04", 1);
  add("Overdue", "2025-03-01", 1);
  // Added before "First today" but with a later creation time (3 against 2), so the expected body
  // shows that titles follow creation time and not id.
  add("Second today", "2025-03-03", 3);
  add("First today", "2025-03-03", 2);
  add("Unreadable", "2025-03-03", 1);
  // Written by SQL to plant a due value that is not a date. Created at 1, it would be named first
  // if it were counted, yet it appears in neither count.
  sql("UPDATE todo.tasks SET due = 'today' WHERE title = 'Unreadable'");
  const auto done = add("Done today", "2025-03-03", 1);
  sql("UPDATE todo.tasks SET done_at = 1 WHERE id = ?1", {done});

  auto db = lock_db(*state);
  // One second before the hour gives nothing, and the exact second does. The call between them has
  // a suitable time but the flag off.
  EXPECT_FALSE(reminder_due(*db, true, at("2025-03-03", kReminderFromSecond - 1)));
  EXPECT_FALSE(reminder_due(*db, false, at("2025-03-03")));
  auto due = reminder_due(*db, true, at("2025-03-03", kReminderFromSecond));
  ASSERT_TRUE(due);
  EXPECT_EQ(due->body, "First today, Second today. Also 1 overdue.");
  EXPECT_EQ(due->due_today, 2u);
  EXPECT_EQ(due->overdue, 1u);
  EXPECT_FALSE(reminder_due(*db, true, at("2025-02-27")));  // nothing due or overdue yet

  // The spaces around the stored day must not stop it from matching, or the reminder would come
  // twice.
  ASSERT_TRUE(set_setting(*db, kRemindedDayKey, " 2025-03-03 "));
  EXPECT_FALSE(reminder_due(*db, true, at("2025-03-03")));
  EXPECT_TRUE(reminder_due(*db, true, at("2025-03-04")));
}

struct FakeNotifier : Notifier {
  std::vector<std::pair<std::string, std::string>> shown;
  // While set, show() fails before recording anything, so shown holds accepted notifications only.
  bool refuse = false;
  NotifyResult show(const std::string& title, const std::string& body) override {
    if (refuse) return std::unexpected(std::string("no notification service"));
    shown.emplace_back(title, body);
    return {};
  }
};

TEST_F(Upkeep, APeriodicRunPurgesSnapshotsAndRemindsOnceADay) {
  add("Report", "2025-03-03");
  FakeNotifier notifier;
  LogCapture log;
  run_periodic_jobs(*state, notifier, at("2025-03-03", 6 * 3600 + 50 * 60));
  EXPECT_TRUE(notifier.shown.empty());  // 06:50
  run_periodic_jobs(*state, notifier, at("2025-03-03", 7 * 3600));
  // The day was stored when the 07:00 reminder was shown, so this run adds nothing. Three runs
  // leave two log lines, the snapshot's first because it was already saved at 06:50.
  run_periodic_jobs(*state, notifier, at("2025-03-03", 9 * 3600));
  EXPECT_EQ(notifier.shown, (std::vector<std::pair<std::string, std::string>>{{"To do today", "Report."}}));
  EXPECT_EQ(setting(kRemindedDayKey), "2025-03-03");
  EXPECT_EQ(setting(kSnapshotDayKey), "2025-03-03");
  EXPECT_EQ(log.messages("kelbo_lib::worker"),
            (std::vector<std::string>{"tasks snapshot saved", "morning reminder shown (1 due today, 0 overdue)"}));
}

TEST_F(Upkeep, ARefusedNotificationIsTriedAgainAndNotificationsOffShowNothing) {
  add("Report", "2025-03-03");
  FakeNotifier notifier;
  notifier.refuse = true;
  LogCapture log;
  run_periodic_jobs(*state, notifier, at("2025-03-03"));
  EXPECT_TRUE(log.contains("reminder notification: no notification service"));
  // The day is stored only once a notification is accepted, so a refusal leaves the reminder still
  // due.
  EXPECT_FALSE(setting(kRemindedDayKey));

  Settings off;
  off.notifications = false;
  ASSERT_TRUE(save_settings(*state, off));
  // The notifier would accept now and no day is stored, so only the switched-off setting can keep
  // the second run silent.
  notifier.refuse = false;
  run_periodic_jobs(*state, notifier, at("2025-03-03"));
  EXPECT_TRUE(notifier.shown.empty());
  EXPECT_FALSE(setting(kRemindedDayKey));
}

}  // namespace
}  // namespace kelbo
