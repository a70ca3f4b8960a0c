// Completing (with the next occurrence of a repeating task), reopening, deleting and restoring.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "support/todo_state.hpp"
#include "tasks/task_life.hpp"
#include "tasks/tasks.hpp"

namespace kelbo {
namespace {

// Two quarters are enough for both outcomes: a due day in Q1 has a following quarter, one in Q2
// has none.
const std::vector<DateRange> kQuarters = {{"Q1", "2025-06-16", "2025-08-29"}, {"Q2", "2025-09-01", "2025-11-07"}};

// Each helper takes the database with lock_db for itself. The tests therefore call the helpers
// before they take their own handle, or after the block holding it has ended.
struct TaskLife : ::testing::Test {
  testing::TempFolder tmp;
  std::shared_ptr<AppState> state = testing::make_todo_state(tmp / "data");

  // add_task takes no repeat, so a repeating task needs a second step through update_task. That
  // step counts as an edit, which is why edited_at is cleared afterwards.
  std::int64_t add(const std::string& title, std::optional<std::string> due, Repeat repeat = Repeat::Never) {
    auto db = lock_db(*state);
    auto task = add_task(*db, title, due, 100);
    EXPECT_TRUE(task);
    if (repeat != Repeat::Never) EXPECT_TRUE(update_task(*db, task->id, title, due, repeat, kQuarters, 100));
    // A fresh occurrence counts as untouched; only the test's own edit is forgotten here.
    EXPECT_TRUE(db_execute(*db, "UPDATE todo.tasks SET edited_at = NULL WHERE id = ?1", {task->id}));
    return task->id;
  }
  // The quarters are passed for every kind of repeat, though just the quarterly ones depend on
  // them. Tests that check times pass their own `now`.
  Result<TaskCompletion> complete(std::int64_t id, std::int64_t now = 5000) {
    auto db = lock_db(*state);
    return complete_task(*db, id, kQuarters, now);
  }
  std::int64_t count(const std::string& where) {
    auto db = lock_db(*state);
    auto query = db->prepare("SELECT count(*) FROM todo.tasks WHERE " + where);
    EXPECT_TRUE(query && *query->step());
    return query->integer(0).value_or(-1);
  }
};

// The next day is counted from the due day and not from the completion time: 2025-03-28 plus 7
// days is 2025-04-04, whatever `now` is. The one value 7777 becomes both the done time of the old
// task and the creation time of its successor.
TEST_F(TaskLife, CompletingAWeeklyTaskAddsItsNextOccurrenceFromTheDueDay) {
  const auto id = add("Attendance", "2025-03-28", Repeat::Week);
  auto completion = complete(id, 7777);
  ASSERT_TRUE(completion) << completion.error().message;
  EXPECT_EQ(completion->task.done_at, 7777);
  ASSERT_TRUE(completion->next);
  EXPECT_EQ(completion->next->title, "Attendance");
  EXPECT_EQ(completion->next->due, "2025-04-04");
  EXPECT_EQ(completion->next->repeat, Repeat::Week);
  EXPECT_EQ(completion->next->created_at, 7777);
  EXPECT_FALSE(completion->no_next_quarter);
  // repeated_from holds the id of the completed task, which ties the new row to the one it came
  // from.
  EXPECT_EQ(count("repeated_from = " + std::to_string(id)), 1);
  const Json reply = write_task_completion(*completion);
  // "task" would come last if the keys were sorted, so finding it first shows that the reply keeps
  // the order in which it was written.
  EXPECT_EQ(reply.begin().key(), "task");
  EXPECT_EQ(reply["noNextQuarter"], false);
}

// Both "last quarter" and "never" end without a successor, and no_next_quarter is what tells them
// apart. For the quarterly case 2025-08-22 is 7 days before the end of Q1, so the next one is due
// on 2025-10-31, 7 days before the end of Q2.
TEST_F(TaskLife, WhatACompletionAddsDependsOnRepeatAndDueDay) {
  struct Case {
    const char* title;
    std::optional<std::string> due;
    Repeat repeat;
    std::optional<std::string> next;
    bool no_next_quarter;
  } cases[] = {
      {"monthly", "2025-01-31", Repeat::Month, "2025-02-28", false},
      {"quarterly", "2025-08-22", Repeat::Quarter, "2025-10-31", false},
      {"last quarter", "2025-11-01", Repeat::Quarter, std::nullopt, true},
      {"never", "2025-08-22", Repeat::Never, std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto completion = complete(add(c.title, c.due, c.repeat));
    ASSERT_TRUE(completion) << c.title;
    EXPECT_EQ(completion->next ? completion->next->due : std::nullopt, c.next) << c.title;
    EXPECT_EQ(completion->no_next_quarter, c.no_next_quarter) << c.title;
  }
  // A repeating task whose due text no longer reads as a day ends without a successor.
  const auto odd = add("odd", "2025-05-01", Repeat::Week);
  {
    auto db = lock_db(*state);
    // Written straight into the table, because add_task and update_task refuse a text that is not
    // a day.
    ASSERT_TRUE(db_execute(*db, "UPDATE todo.tasks SET due = 'soon' WHERE id = ?1", {odd}));
  }
  auto completion = complete(odd);
  ASSERT_TRUE(completion);
  EXPECT_FALSE(completion->next);
  EXPECT_FALSE(completion->no_next_quarter);
}

// A second completion succeeds but changes nothing: done_at stays 100 instead of becoming 200, and
// there is still one successor. Without this, a repeated call would multiply the task.
TEST_F(TaskLife, CompletingTwiceKeepsTheFirstTimeAndAddsNothing) {
  const auto id = add("Attendance", "2025-03-28", Repeat::Week);
  ASSERT_TRUE(complete(id, 100));
  auto again = complete(id, 200);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->task.done_at, 100);
  EXPECT_FALSE(again->next);
  EXPECT_EQ(count("repeated_from = " + std::to_string(id)), 1);
}

TEST_F(TaskLife, ADeletedTaskCannotBeCompletedAndStaysDeleted) {
  const auto id = add("Gone", "2025-03-28", Repeat::Week);
  {
    auto db = lock_db(*state);
    ASSERT_TRUE(delete_task(*db, id, 50));
  }
  auto refused = complete(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kTaskGone);
  // One row must meet both conditions, so this shows that the refused completion left the deletion
  // time alone and set no done time.
  EXPECT_EQ(count("deleted_at = 50 AND done_at IS NULL"), 1);
  EXPECT_EQ(count("repeated_from IS NOT NULL"), 0);
  EXPECT_TRUE(lock_db(*state)->autocommit());  // the transaction did not stay open
}

// A successor is taken back only while nothing has happened to it: no edit, completion or deletion
// time and no attached file. The completed task is reopened in each case; what differs is whether
// the successor's row goes or stays.
TEST_F(TaskLife, ReopeningTakesBackOnlyAnUntouchedOccurrence) {
  struct Case {
    const char* name;
    const char* touch;  // applied to the successor ?1
  } cases[] = {
      {"untouched", nullptr},
      {"edited", "UPDATE todo.tasks SET edited_at = 1 WHERE id = ?1"},
      {"completed", "UPDATE todo.tasks SET done_at = 1 WHERE id = ?1"},
      {"deleted", "UPDATE todo.tasks SET deleted_at = 1 WHERE id = ?1"},
      {"given a file", "INSERT INTO todo.task_files(task_id, path, added_at) VALUES(?1, '/x/a.docx', 1)"},
  };
  for (const auto& c : cases) {
    const auto id = add(c.name, "2025-03-28", Repeat::Week);
    auto completion = complete(id);
    ASSERT_TRUE(completion && completion->next);
    auto db = lock_db(*state);
    // The change has to come between completing and reopening, since the successor does not exist
    // earlier.
    if (c.touch) ASSERT_TRUE(db_execute(*db, c.touch, {completion->next->id}));
    ASSERT_TRUE(reopen_task(*db, id));
    auto reopened = load_task(*db, id);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->done_at) << c.name;
    // Counts by id alone, without looking at deleted_at, so a successor that is merely marked as
    // deleted still counts as 1. A result of 0 means the row itself is gone.
    auto query = db->prepare("SELECT count(*) FROM todo.tasks WHERE id = ?1");
    ASSERT_TRUE(query && query->bind(1, completion->next->id) && *query->step());
    EXPECT_EQ(query->integer(0).value(), c.touch ? 1 : 0) << c.name;
  }
}

// Reopening a task that is not done is no error, so the call can be repeated. A deleted task is
// refused instead, and the refusal must end its transaction, which autocommit shows.
TEST_F(TaskLife, ReopeningAnOpenTaskSucceedsAndADeletedOneIsRefused) {
  const auto id = add("Open", std::nullopt);
  auto db = lock_db(*state);
  EXPECT_TRUE(reopen_task(*db, id));
  ASSERT_TRUE(delete_task(*db, id, 1));
  auto refused = reopen_task(*db, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kTaskGone);
  EXPECT_TRUE(db->autocommit());
}

// Deleting only marks the row, so what it held comes back with it: the done time 300 and the file
// survive the deletion at 400. While marked, the task cannot be loaded, and a second deletion is
// refused as if the task did not exist.
TEST_F(TaskLife, DeleteAndRestoreKeepTheRowItsStateAndItsFiles) {
  const auto id = add("Report", "2025-03-28");
  ASSERT_TRUE(complete(id, 300));
  auto db = lock_db(*state);
  ASSERT_TRUE(db_execute(*db, "INSERT INTO todo.task_files(task_id, path, added_at) VALUES(?1, '/x/a.docx', 1)", {id}));
  ASSERT_TRUE(delete_task(*db, id, 400));
  auto twice = delete_task(*db, id, 500);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, messages::kTaskGone);
  EXPECT_FALSE(load_task(*db, id));

  ASSERT_TRUE(restore_task(*db, id));
  auto back = load_task(*db, id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->done_at, 300);
  ASSERT_EQ(back->files.size(), 1u);
  EXPECT_TRUE(restore_task(*db, id));  // restoring a live task changes nothing and succeeds
  // An id that was never stored is different from a live task: here there is nothing to restore,
  // so it is refused.
  auto unknown = restore_task(*db, 999);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorCode::Validation);
}

TEST_F(TaskLife, TheCommandsAnswerTheCompletionAndNullForTheRest) {
  ThreadPool pool{"test-pool", 2};
  commands::CommandContext context{nullptr, &pool, state};
  const auto id = add("Attendance", "2025-03-28");
  auto done = testing::call_command(context, "complete_task", {{"id", id}});
  ASSERT_TRUE(done.ok) << done.value;
  EXPECT_EQ(done.value["next"], nullptr);
  EXPECT_TRUE(done.value["task"]["doneAt"].is_number());
  // The order matters, because all three act on the same task: it was completed above, so it can
  // be reopened, then deleted while live, then restored.
  for (const char* command : {"reopen_task", "delete_task", "restore_task"}) {
    auto answer = testing::call_command(context, command, {{"id", id}});
    EXPECT_TRUE(answer.ok) << command << answer.value;
    EXPECT_EQ(answer.value, nullptr) << command;
  }
  // An id that does not exist gets the same answer as a deleted task, as an object with a code and
  // a message.
  auto gone = testing::call_command(context, "delete_task", {{"id", 4242}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.value, (Json{{"code", "validation"}, {"message", messages::kTaskGone}}));
}

}  // namespace
}  // namespace kelbo
