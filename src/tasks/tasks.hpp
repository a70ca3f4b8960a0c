#pragma once
// The tasks folder holds the to-do list: tasks, their days and repeats, attachments, the daily
// upkeep and the to-do list's own database.
//
// Tasks of the to-do list: the records the page receives, the one way a task is read, the title
// and due-day rules, and listing, adding and editing. Every function here works on a connection
// whose lock the caller holds, with the time of the change passed in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "tasks/days.hpp"
#include "util/json.hpp"

namespace kelbo {

// How long a done task stays listed (and then kept by the upkeep): 30 days.
inline constexpr std::int64_t kDoneTaskKeptSeconds = 2'592'000;
inline constexpr std::size_t kTaskTitleLimit = 200;

struct TaskFile {
  std::string path;
  std::string name;
  std::string ext;
  std::string kind;
  bool missing = false;
};

struct Task {
  std::int64_t id = 0;
  std::string title;
  std::optional<std::string> due;
  Repeat repeat = Repeat::Never;
  std::optional<std::int64_t> done_at;
  std::int64_t created_at = 0;
  std::vector<TaskFile> files;
};

// {"id", "title", "due", "repeat", "doneAt", "createdAt", "files"}.
Json write_task(const Task& task);
Json write_task_file(const TaskFile& file);

// The title with control characters made spaces and white space trimmed; refused when empty
// or longer than 200 characters.
Result<std::string> clean_title(std::string_view text);
// No text, or only white space: no due day. Otherwise a readable day, or refused.
Result<std::optional<Day>> parse_due(const std::optional<std::string>& text);

// A task (with no files) from a row of "id, title, due, repeat, done_at, created_at".
sqlite::SqlResult<Task> task_from_row(const sqlite::Statement& row);
// The task's attachments by when they were added, then path; each looked at on disk once.
Result<std::vector<TaskFile>> load_task_files(sqlite::Connection& db, std::int64_t task_id);
// The live task with its files; a deleted or unknown one is the "no longer on the list" refusal.
Result<Task> load_task(sqlite::Connection& db, std::int64_t id);

// Open tasks, then those done within the last 30 days; dated before undated, by day, then age.
Result<std::vector<Task>> list_tasks(sqlite::Connection& db, std::int64_t now);
Result<Task> add_task(sqlite::Connection& db, std::string_view title, const std::optional<std::string>& due,
                      std::int64_t now);
// `quarters` are those of the settings, read before the caller took the lock.
Result<Task> update_task(sqlite::Connection& db, std::int64_t id, std::string_view title,
                         const std::optional<std::string>& due, Repeat repeat,
                         const std::vector<DateRange>& quarters, std::int64_t now);

}  // namespace kelbo
