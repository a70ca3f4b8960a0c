// The to-do database at start: kept when healthy, set aside when damaged, put back from the newest
// healthy daily snapshot, attached as "todo" with its tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "tasks/tasks.hpp"
#include "tasks/todo_db.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// Lets the tests build a to-do file without going through open_todo. It holds just the tasks
// table.
constexpr const char* kTaskTable =
    "CREATE TABLE tasks (id INTEGER PRIMARY KEY, title TEXT NOT NULL, due TEXT, repeat TEXT NOT NULL DEFAULT "
    "'never', done_at INTEGER, deleted_at INTEGER, repeated_from INTEGER, edited_at INTEGER, created_at INTEGER NOT "
    "NULL);";

// The title goes into the statement unescaped, so it must not contain a single quote. The task it
// makes is open and has no due day.
std::string task_file_holding(const std::string& title) {
  return std::string(kTaskTable) + "INSERT INTO tasks(title, created_at) VALUES('" + title + "', 1);";
}

// The members depend on their order: `db` is opened inside `data`, which comes from `tmp`. On the
// way out the connection closes first and the folder goes last. The connection starts with the
// main database only; each test calls open_todo when its files are in place.
struct TodoOpeningTest : ::testing::Test {
  testing::TempFolder tmp;
  fs::path data = tmp.path();
  sqlite::Connection db = [&] {
    auto opened = open_database(data / kDatabaseFileName);
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }();

  // Reads through the attached list, so it shows which file was really opened. Each file the tests
  // build holds a different title for this purpose.
  std::vector<std::string> titles() {
    auto tasks = list_tasks(db, 10);
    EXPECT_TRUE(tasks) << tasks.error().message;
    std::vector<std::string> out;
    if (tasks)
      for (auto& task : *tasks) out.push_back(task.title);
    return out;
  }

  std::vector<std::string> damaged_files() {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(data))
      if (entry.path().filename().string().starts_with("tasks.damaged-")) names.push_back(entry.path().filename());
    // A directory is read in no fixed order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A missing file with no snapshot beside it is an ordinary first start and not a loss, so nothing
// is reported. Adding a task shows that the new file has its table.
TEST_F(TodoOpeningTest, AFirstStartCreatesTheFileWithItsTablesAndLogsNothing) {
  LogCapture log;
  const TodoOpening opening = open_todo(db, data);
  EXPECT_FALSE(opening.restored);
  EXPECT_FALSE(opening.unavailable);
  EXPECT_TRUE(fs::exists(data / "tasks.sqlite"));
  EXPECT_TRUE(log.lines().empty());
  auto added = add_task(db, "Submit SF2", std::nullopt, 5);
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(titles(), std::vector<std::string>{"Submit SF2"});
}

// The log beside the database is rubbish, but that alone must not count as damage. The file is
// still healthy, so its task stays and nothing is set aside.
TEST_F(TodoOpeningTest, AHealthyFileWithALeftoverLogIsKeptUntouched) {
  testing::make_database(data / "tasks.sqlite", task_file_holding("Kept"));
  std::ofstream(data / "tasks.sqlite-wal") << "not a log";
  LogCapture log;
  const TodoOpening opening = open_todo(db, data);
  EXPECT_FALSE(opening.restored);
  EXPECT_FALSE(opening.unavailable);
  EXPECT_EQ(titles(), std::vector<std::string>{"Kept"});
  EXPECT_TRUE(damaged_files().empty());
  EXPECT_TRUE(log.messages("kelbo_lib::tasks").empty());
}

// One starting state of the folder and what opening must make of it. The flags say which files
// exist and which of them are damaged; the last three fields are the expected outcome.
struct RestoreCase {
  const char* name;
  bool file_exists;        // "tasks.sqlite" is there, damaged
  // Has no effect when newest_present is false.
  bool newest_healthy;     // "tasks.backup.sqlite": healthy, else damaged
  bool previous_present;   // "tasks.backup.previous.sqlite" (healthy) is there
  bool newest_present;
  // Empty when there is nothing to tell the user.
  std::optional<TasksRestored> restored;
  std::vector<std::string> titles;
  // Empty when no message at all may be logged.
  std::string warning;

  friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

class TodoRestore : public TodoOpeningTest, public ::testing::WithParamInterface<RestoreCase> {};

// Builds the folder from the flags, opens the list once and then compares the result, the tasks,
// the log and the files left behind. The damaged snapshot carries a title of its own, "From
// damaged", so it would show in the list if it were ever used.
TEST_P(TodoRestore, PutsBackTheNewestHealthyCopy) {
  const RestoreCase& c = GetParam();
  if (c.file_exists) {
    testing::make_damaged_database(data / "tasks.sqlite");
    std::ofstream(data / "tasks.sqlite-wal") << "log";
    std::ofstream(data / "tasks.sqlite-shm") << "shm";
  } else {
    // A log without its database belongs to a file that is gone. It must not end up beside a
    // restored copy, whose changes it does not describe.
    std::ofstream(data / "tasks.sqlite-wal") << "a log left without its database";
  }
  if (c.newest_present) {
    if (c.newest_healthy)
      testing::make_database(data / "tasks.backup.sqlite", task_file_holding("From newest"));
    else
      testing::make_damaged_database(data / "tasks.backup.sqlite", task_file_holding("From damaged"));
  }
  if (c.previous_present)
    testing::make_database(data / "tasks.backup.previous.sqlite", task_file_holding("From previous"));

  LogCapture log;
  const TodoOpening opening = open_todo(db, data);
  EXPECT_EQ(opening.restored, c.restored);
  EXPECT_FALSE(opening.unavailable);
  EXPECT_EQ(titles(), c.titles);
  EXPECT_EQ(log.messages("kelbo_lib::tasks"),
            c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});

  // Set aside under one stamp, with the same suffixes; nothing set aside on a plain first start.
  const std::vector<std::string> aside = damaged_files();
  if (c.file_exists) {
    ASSERT_EQ(aside.size(), 3u);
    // The sorted list starts with the plain ".sqlite" name, so cutting that ending leaves the part
    // that all three names must share. A database and its two side files can then be recognised as
    // belonging together.
    const std::string stamp = aside[0].substr(0, aside[0].size() - std::string(".sqlite").size());
    EXPECT_EQ(aside, (std::vector<std::string>{stamp + ".sqlite", stamp + ".sqlite-shm", stamp + ".sqlite-wal"}));
  } else if (c.restored) {
    // There was no database to set aside, so the stray log is the only file that was moved.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].ends_with(".sqlite-wal"));
  } else {
    EXPECT_TRUE(aside.empty());
  }
  // The snapshots are only read.
  EXPECT_EQ(fs::exists(data / "tasks.backup.sqlite"), c.newest_present);
}

// The rows cover both reasons for a restore, a damaged file and a missing one, with the snapshots
// tried from the newest to the previous. Losing a damaged file without a healthy copy is reported
// as Empty. A missing file without one looks just like a first start, so it gives no outcome and
// no warning. The first field becomes part of the test name, so it may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TodoRestore,
    ::testing::Values(
        RestoreCase{"DamagedWithNewestHealthy", true, true, true, true, TasksRestored::Snapshot, {"From newest"},
                    "tasks.sqlite could not be read; restored it from tasks.backup.sqlite"},
        RestoreCase{"DamagedWithNewestDamaged", true, false, true, true, TasksRestored::Snapshot, {"From previous"},
                    "tasks.sqlite could not be read; restored it from tasks.backup.previous.sqlite"},
        RestoreCase{"DamagedWithoutSnapshots", true, false, false, false, TasksRestored::Empty, {},
                    "tasks.sqlite could not be read and no healthy snapshot exists; the list starts empty"},
        RestoreCase{"DamagedWithOnlyDamagedSnapshot", true, false, false, true, TasksRestored::Empty, {},
                    "tasks.sqlite could not be read and no healthy snapshot exists; the list starts empty"},
        RestoreCase{"MissingWithNewestHealthy", false, true, false, true, TasksRestored::Snapshot, {"From newest"},
                    "tasks.sqlite was missing; restored it from tasks.backup.sqlite"},
        RestoreCase{"MissingWithOnlyPrevious", false, false, true, false, TasksRestored::Snapshot, {"From previous"},
                    "tasks.sqlite was missing; restored it from tasks.backup.previous.sqlite"},
        RestoreCase{"MissingWithoutHealthySnapshot", false, false, false, true, std::nullopt, {}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// The copy succeeds and the attach after it fails. The list must then be reported as unavailable
// and not as restored, because the user cannot see the tasks yet.
TEST_F(TodoOpeningTest, ASnapshotCopiedButNotAttachedLeavesTheListUnavailableAndNotRestored) {
  ASSERT_FALSE(open_todo(db, data).unavailable);
  // The name "todo" is now taken on this connection, so a second attach fails after the copy.
  fs::remove(data / "tasks.sqlite");
  testing::make_database(data / "tasks.backup.sqlite", task_file_holding("From newest"));
  LogCapture log;
  const TodoOpening opening = open_todo(db, data);
  EXPECT_FALSE(opening.restored);
  EXPECT_TRUE(opening.unavailable);
  EXPECT_TRUE(fs::exists(data / "tasks.sqlite"));  // kept for the next start
  EXPECT_EQ(log.messages("kelbo_lib"),
            std::vector<std::string>{"the to-do list could not be opened: Kelbo could not read its list right now. "
                                     "Try again in a moment."});
}

// The rename of the database fails because a folder that is not empty already has the new name;
// the fixed stamp 7 makes that name known beforehand. Stopping there keeps the log beside the
// database it belongs to. If it moved on alone, the two would be separated.
TEST_F(TodoOpeningTest, SettingAsideStopsAtTheFirstFailedRename) {
  testing::make_damaged_database(data / "tasks.sqlite");
  // A folder where the set-aside name should go makes the rename fail.
  fs::create_directories(data / "tasks.damaged-7.sqlite" / "inside");
  std::ofstream(data / "tasks.sqlite-wal") << "log";
  auto aside = set_aside_tasks_file(data, 7);
  ASSERT_FALSE(aside);
  EXPECT_EQ(aside.error().kind, ErrorCode::Io);
  EXPECT_TRUE(fs::exists(data / "tasks.sqlite"));
  EXPECT_TRUE(fs::exists(data / "tasks.sqlite-wal"));  // later files are not touched
}

TEST_F(TodoOpeningTest, WithoutTheListEveryStatementFailsAsADatabaseError) {
  auto added = add_task(db, "Anything", std::nullopt, 1);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, ErrorCode::Db);
}

}  // namespace
}  // namespace kelbo
