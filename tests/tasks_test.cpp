// Tasks: the title and due-day rules, listing, adding and editing, and their commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "error/messages.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "support/todo_state.hpp"
#include "tasks/tasks.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// The piece may be several bytes long, so `times` counts characters and not bytes when one
// character is passed.
std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Control characters turn into spaces first, then the ends are trimmed, and only then is the
// length checked. So a title of nothing but controls ends up empty, and 200 letters with a space
// on each side still fit. The limit counts characters: 200 emoji of 4 bytes each make 800 bytes
// and pass, while 201 are refused. Spaces inside the title are kept as they are.
TEST(CleanTitle, ControlCharactersBecomeSpacesAndTheEndsAreTrimmed) {
  struct Case {
    std::string sent;
    std::string stored;  // empty: refused with `error`
    const char* error = nullptr;
  } cases[] = {
      {"\tReport\xC2\x85" "due", "Report due"},
      {"  two  inner  spaces ", "two  inner  spaces"},
      {"\xE2\x80\x83" "Em space\xE3\x80\x80", "Em space"},  // Unicode white space at both ends
      {" \t\x01\x7F\xC2\x9F ", "", messages::kTaskTitleEmpty},
      {"", "", messages::kTaskTitleEmpty},
      {repeated("\xF0\x9F\x93\x9D", 200), repeated("\xF0\x9F\x93\x9D", 200)},
      {repeated("\xF0\x9F\x93\x9D", 201), "", messages::kTaskTitleTooLong},
      {" " + repeated("a", 200) + " ", repeated("a", 200)},
  };
  for (const auto& c : cases) {
    auto title = clean_title(c.sent);
    // The error decides which half of the row counts; `stored` is not looked at for a refused
    // title.
    if (c.error) {
      ASSERT_FALSE(title) << c.sent;
      EXPECT_EQ(title.error().kind, ErrorCode::Validation);
      EXPECT_EQ(title.error().message, c.error);
    } else {
      ASSERT_TRUE(title) << c.sent;
      EXPECT_EQ(*title, c.stored);
    }
  }
}

// The result has three forms: an error, a success without a day, and a success with a day. Blank
// text belongs to the second, so clearing the field is not an error.
TEST(ParseDue, BlankMeansNoDayAndUnreadableIsRefused) {
  EXPECT_EQ(parse_due(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(parse_due("").value(), std::nullopt);
  EXPECT_EQ(parse_due("   ").value(), std::nullopt);
  // The first star opens the result and the second the optional day inside it.
  EXPECT_EQ(format_day(**parse_due(" 2025-03-07 ")), "2025-03-07");
  auto refused = parse_due("5/3/2025");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kTaskDateUnreadable);
}

struct TaskList : ::testing::Test {
  testing::TempFolder tmp;
  std::shared_ptr<AppState> state = testing::make_todo_state(tmp / "data");

  // Puts rows into states that the tests need at exact times. ASSERT_TRUE leaves only this helper
  // when it fails, so the calling test runs on with the failure recorded.
  void sql(const std::string& statement) {
    auto db = lock_db(*state);
    ASSERT_TRUE(db->exec(statement)) << statement;
  }
  // The text after << is evaluated only when the check fails, so error() is not called on a
  // success. After a failure an empty Task is returned and the test can go on.
  Task add(const std::string& title, std::optional<std::string> due = std::nullopt, std::int64_t now = 1000) {
    auto db = lock_db(*state);
    auto task = add_task(*db, title, due, now);
    EXPECT_TRUE(task) << task.error().message;
    return task.value_or(Task{});
  }
  // Keeps the order that list_tasks gives, as that order is what the tests compare. `now` decides
  // which done tasks are still recent enough to be listed.
  std::vector<std::string> listed(std::int64_t now) {
    auto db = lock_db(*state);
    auto tasks = list_tasks(*db, now);
    EXPECT_TRUE(tasks) << tasks.error().message;
    std::vector<std::string> titles;
    for (auto& task : tasks.value_or(std::vector<Task>{})) titles.push_back(task.title);
    return titles;
  }
  // Returns the result unchecked, so that the same helper serves accepted edits and refusals.
  Result<Task> update(std::int64_t id, const std::string& title, std::optional<std::string> due, Repeat repeat,
                      const std::vector<DateRange>& quarters = {}) {
    auto db = lock_db(*state);
    return update_task(*db, id, title, due, repeat, quarters, 5000);
  }
};

// The whole object is compared, so a missing, extra or changed field fails the test. The day was
// sent as " 2025-3-7 " and comes back padded, which shows that the parsed day is stored and not
// the text as typed.
TEST_F(TaskList, AddingStoresTheCleanedTitleAndTheDayAsWrittenAgain) {
  const Task task = add("  Submit SF2\t", " 2025-3-7 ", 1234);
  EXPECT_EQ(write_task(task), (Json{{"id", task.id},
                                     {"title", "Submit SF2"},
                                     {"due", "2025-03-07"},
                                     {"repeat", "never"},
                                     {"doneAt", nullptr},
                                     {"createdAt", 1234},
                                     {"files", Json::array()}}));
  auto db = lock_db(*state);
  auto refused = add_task(*db, "Report", "2025-02-30", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kTaskDateUnreadable);
}

// Among the open tasks the earlier due day wins, then the earlier creation time, so 20 comes
// before 30 on 2025-05-01. A task without a day follows the dated ones even though it is older.
// Done tasks come after all open ones, although the due day here is earlier, and a deleted task is
// not listed.
TEST_F(TaskList, OpenTasksComeFirstDatedBeforeUndatedThenByAgeAndDoneOnesStay30Days) {
  add("undated old", std::nullopt, 10);
  add("later day", "2025-05-02", 10);
  add("early day, newer", "2025-05-01", 30);
  add("early day, older", "2025-05-01", 20);
  const Task done_edge = add("done at the edge", "2025-01-01", 5);
  const Task done_gone = add("done a second too early", "2025-01-01", 5);
  const Task done_undated = add("done undated", std::nullopt, 5);
  const Task deleted = add("deleted", "2025-01-01", 5);
  const std::int64_t now = 10'000'000;
  // The limit is inclusive: a task done exactly kDoneTaskKeptSeconds ago is still listed, and the
  // next one, done a single second earlier, is not.
  sql("UPDATE todo.tasks SET done_at = " + std::to_string(now - kDoneTaskKeptSeconds) +
      " WHERE id = " + std::to_string(done_edge.id));
  sql("UPDATE todo.tasks SET done_at = " + std::to_string(now - kDoneTaskKeptSeconds - 1) +
      " WHERE id = " + std::to_string(done_gone.id));
  sql("UPDATE todo.tasks SET done_at = " + std::to_string(now) + " WHERE id = " + std::to_string(done_undated.id));
  sql("UPDATE todo.tasks SET deleted_at = 1 WHERE id = " + std::to_string(deleted.id));
  EXPECT_EQ(listed(now), (std::vector<std::string>{"early day, older", "early day, newer", "later day", "undated old",
                                                   "done at the edge", "done undated"}));
}

// 'Week' differs from the stored word only by its capital letter. The row must still load, as a
// task that does not repeat, and not make the reading fail.
TEST_F(TaskList, AnUnknownRepeatTextInTheColumnReadsAsNever) {
  const Task task = add("Odd repeat", "2025-05-01");
  sql("UPDATE todo.tasks SET repeat = 'Week' WHERE id = " + std::to_string(task.id));
  auto db = lock_db(*state);
  EXPECT_EQ(load_task(*db, task.id)->repeat, Repeat::Never);
}

// Each row breaks one rule. A due text of one space counts as no day, so a monthly repeat is
// refused for lacking one. The quarters in `unusable` are not an empty list, but one is reversed
// and the other unreadable, so a quarterly repeat has nothing to go by.
TEST_F(TaskList, EditingChecksInOrderAndRefusalsWriteNothing) {
  const Task task = add("Report", "2025-05-01");
  const std::vector<DateRange> unusable = {{"Q1", "2025-09-01", "2025-06-01"}, {"Q2", "later", "2025-10-01"}};
  struct Case {
    std::string title;
    std::optional<std::string> due;
    Repeat repeat;
    std::vector<DateRange> quarters;
    const char* error;
  } cases[] = {
      {"  ", "2025-05-01", Repeat::Week, {}, messages::kTaskTitleEmpty},
      {"Report", "May first", Repeat::Never, {}, messages::kTaskDateUnreadable},
      {"Report", std::nullopt, Repeat::Week, {}, messages::kTaskRepeatNeedsDue},
      {"Report", " ", Repeat::Month, {}, messages::kTaskRepeatNeedsDue},
      {"Report", "2025-05-01", Repeat::Quarter, unusable, messages::kTaskNoQuarters},
  };
  for (const auto& c : cases) {
    auto updated = update(task.id, c.title, c.due, c.repeat, c.quarters);
    ASSERT_FALSE(updated) << c.title;
    EXPECT_EQ(updated.error().kind, ErrorCode::Validation);
    EXPECT_EQ(updated.error().message, c.error);
  }
  auto db = lock_db(*state);
  // An edit leaves its time in edited_at, so a column that is still NULL after all the refusals
  // shows that none of them got as far as writing. The expression yields 1 for NULL.
  auto stored = db->prepare("SELECT edited_at IS NULL FROM todo.tasks WHERE id = ?1");
  ASSERT_TRUE(stored && stored->bind(1, task.id) && *stored->step());
  EXPECT_EQ(stored->integer(0).value(), 1);
}

// The edit is checked on the task that update_task returns. One usable quarter is enough to accept
// a quarterly repeat, even though no later one follows it. After the deletion the arguments are
// valid, so the refusal can only come from the state of the row.
TEST_F(TaskList, EditingWritesTitleDueAndRepeatAndADeletedTaskIsGone) {
  const Task task = add("Report", "2025-05-01");
  auto updated = update(task.id, " Quarterly report ", "2025-08-22", Repeat::Quarter,
                        {{"Q1", "2025-06-16", "2025-08-29"}});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->title, "Quarterly report");
  EXPECT_EQ(updated->due, "2025-08-22");
  EXPECT_EQ(updated->repeat, Repeat::Quarter);

  sql("UPDATE todo.tasks SET deleted_at = 1 WHERE id = " + std::to_string(task.id));
  auto gone = update(task.id, "Report", std::nullopt, Repeat::Never);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, messages::kTaskGone);
}

// The commands read their arguments the page's way.
struct TaskCommands : TaskList {
  // Stands before `context`, which keeps its address, so the pool is built first and destroyed
  // last.
  ThreadPool pool{"test-pool", 2};
  commands::CommandContext context{nullptr, &pool, state};
};

// Follows one task through three commands: the id in the first reply is passed to the second, and
// the list then shows the edited day. A due of null is accepted and means no day.
TEST_F(TaskCommands, AddListAndUpdateAnswerTasks) {
  auto added = testing::call_command(context, "add_task", {{"title", "Submit SF2"}, {"due", nullptr}});
  ASSERT_TRUE(added.ok) << added.value;
  EXPECT_EQ(added.value["due"], nullptr);
  auto updated = testing::call_command(
      context, "update_task",
      {{"id", added.value["id"]}, {"title", "Submit SF2"}, {"due", "2025-10-31"}, {"repeat", "month"}});
  ASSERT_TRUE(updated.ok) << updated.value;
  EXPECT_EQ(updated.value["repeat"], "month");
  auto listed = testing::call_command(context, "list_tasks");
  ASSERT_TRUE(listed.ok);
  ASSERT_EQ(listed.value.size(), 1u);
  EXPECT_EQ(listed.value[0]["due"], "2025-10-31");
}

// The arguments of the refused and the accepted call are the same. Only the saved settings change
// in between, which shows that the command takes the quarters from there and reads them anew on
// each call.
TEST_F(TaskCommands, AQuarterRepeatNeedsTheQuartersOfTheStoredSettings) {
  auto added = testing::call_command(context, "add_task", {{"title", "Grades"}, {"due", "2025-08-22"}});
  ASSERT_TRUE(added.ok);
  Json args = {{"id", added.value["id"]}, {"title", "Grades"}, {"due", "2025-08-22"}, {"repeat", "quarter"}};
  auto refused = testing::call_command(context, "update_task", args);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.value["code"], "validation");
  EXPECT_EQ(refused.value["message"], messages::kTaskNoQuarters);
  Settings settings;
  settings.quarters = {{"Q1", "2025-06-16", "2025-08-29"}};
  ASSERT_TRUE(save_settings(*state, settings));
  EXPECT_TRUE(testing::call_command(context, "update_task", args).ok);
}

// Unlike the column, the argument reader refuses "daily" instead of taking it as never. An id must
// be a whole number: neither 1.5 nor the text "1" will do.
TEST_F(TaskCommands, ArgumentsOfTheWrongKindAreRefusedBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    Json args;
  } cases[] = {
      {"add_task", {{"title", 5}, {"due", nullptr}}},
      {"add_task", {{"title", "x"}, {"due", 20250501}}},
      {"update_task", {{"id", 1}, {"title", "x"}, {"due", nullptr}, {"repeat", "daily"}}},
      {"update_task", {{"id", 1.5}, {"title", "x"}, {"due", nullptr}, {"repeat", "never"}}},
      {"complete_task", {{"id", "1"}}},
  };
  for (const auto& c : cases) {
    auto answer = testing::call_command(context, c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
    EXPECT_TRUE(answer.value.is_string()) << answer.value;  // the shell's refusal, not an error reply
  }
  // The first two rows call add_task, so an empty list shows that neither of them stored anything.
  EXPECT_TRUE(listed(2000).empty());
}

}  // namespace
}  // namespace kelbo
