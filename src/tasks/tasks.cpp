/*
 * Turns rows of the to-do list into Task records and JSON, and checks what the user typed before
 * it is written. Adding and editing first clean the title and parse the due day, then write, then
 * return the row through load_task, so the caller sees what was stored. Reading one task and
 * listing many share the same column list and row reader, and both fill in the attachments with a
 * separate query per task. Deleted rows are filtered out in the SQL, so to these functions they
 * look the same as unknown ids.
 */
#include "tasks/tasks.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "text/file_kind.hpp"
#include "text/words.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

// The order is a contract with task_from_row, which reads by position: a column added or moved
// here needs the same change there.
constexpr std::string_view kTaskColumns = "id, title, due, repeat, done_at, created_at";

// Covers the C0 range, DEL and the C1 range, so tabs and line breaks count too.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Anything but a regular file, reached through links, counts as missing.
bool is_missing(const std::string& path) {
  // stat follows links, so a link to a regular file is present, while a broken link, a folder or a
  // path that cannot be examined is missing.
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

// "/a/b.txt" gives "b.txt", a path without a slash is returned whole, and one ending in a slash
// gives an empty name.
std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return lossy_utf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

TaskFile task_file(std::string path) {
  TaskFile file;
  file.name = last_component(path);
  file.ext = file_ext(path);
  file.kind = std::string(kind_name(kind_from_ext(file.ext)));
  file.missing = is_missing(path);
  // Moved last, because the name, extension and disk check above still read the path.
  file.path = std::move(path);
  return file;
}

// An empty optional becomes JSON null, so the key is present either way.
Json optional_json(const auto& value) { return value ? Json(*value) : Json(); }

}  // namespace

Json write_task_file(const TaskFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["name"] = file.name;
  out["ext"] = file.ext;
  out["kind"] = file.kind;
  out["missing"] = file.missing;
  return out;
}

Json write_task(const Task& task) {
  Json out = Json::object();
  out["id"] = task.id;
  out["title"] = task.title;
  out["due"] = optional_json(task.due);
  out["repeat"] = repeat_text(task.repeat);
  out["doneAt"] = optional_json(task.done_at);
  out["createdAt"] = task.created_at;
  out["files"] = Json::array();
  for (const auto& file : task.files) out["files"].push_back(write_task_file(file));
  return out;
}

// Works on code points, not bytes, so the limit treats accented and plain letters alike. For
// example, a tab, "Buy", a line break and "milk" come out as "Buy milk".
Result<std::string> clean_title(std::string_view text) {
  std::u32string title = to_utf32(text);
  // Done before trimming, so control characters at the ends are trimmed as spaces and a title made
  // only of them counts as empty.
  for (char32_t& c : title)
    if (is_control(c)) c = U' ';
  std::size_t begin = 0, end = title.size();
  while (begin < end && is_white_space(title[begin])) ++begin;
  while (end > begin && is_white_space(title[end - 1])) --end;
  if (begin == end) return fail(ErrorCode::Validation, messages::kTaskTitleEmpty);
  // Measured after trimming: 200 characters pass, 201 are refused, and surrounding spaces do not
  // count.
  if (end - begin > kTaskTitleLimit) return fail(ErrorCode::Validation, messages::kTaskTitleTooLong);
  return to_utf8(std::u32string_view(title).substr(begin, end - begin));
}

// Has three outcomes: an error for unreadable text, an empty optional for no due day, or the day.
// Callers must test the Result first and then the optional inside it.
Result<std::optional<Day>> parse_due(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::u32string wide = to_utf32(*text);
  bool blank = true;
  for (char32_t c : wide) blank = blank && is_white_space(c);
  if (blank) return std::nullopt;
  auto day = parse_day(*text);
  if (!day) return fail(ErrorCode::Validation, messages::kTaskDateUnreadable);
  return day;
}

sqlite::SqlResult<Task> task_from_row(const sqlite::Statement& row) {
  Task task;
  std::string repeat;
  sqlite::ColumnReads reads;
  reads(row.integer(0), task.id);
  reads(row.text(1), task.title);
  reads(row.optional_text(2), task.due);
  reads(row.text(3), repeat);
  reads(row.optional_integer(4), task.done_at);
  reads(row.integer(5), task.created_at);
  // One check covers the six reads above; the task is not used unless they all succeeded.
  if (reads.failure()) return std::unexpected(*reads.failure());
  task.repeat = repeat_from_column(repeat);
  return task;
}

Result<std::vector<TaskFile>> load_task_files(sqlite::Connection& db, std::int64_t task_id) {
  // The path breaks ties between files added in the same second, which keeps the order stable.
  auto query = db.prepare("SELECT path FROM todo.task_files WHERE task_id = ?1 ORDER BY added_at, path");
  if (!query) return std::unexpected(db_read_error(query.error()));
  if (auto bound = query->bind(1, task_id); !bound) return std::unexpected(db_read_error(bound.error()));
  auto paths = collect_text_column(*query);
  if (!paths) return std::unexpected(db_read_error(paths.error()));
  std::vector<TaskFile> files;
  files.reserve(paths->size());
  for (auto& path : *paths) files.push_back(task_file(std::move(path)));
  return files;
}

Result<Task> load_task(sqlite::Connection& db, std::int64_t id) {
  auto query = db.prepare(fmt::format("SELECT {} FROM todo.tasks WHERE id = ?1 AND deleted_at IS NULL", kTaskColumns));
  if (!query) return std::unexpected(db_read_error(query.error()));
  if (auto bound = query->bind(1, id); !bound) return std::unexpected(db_read_error(bound.error()));
  auto found = query->step();
  if (!found) return std::unexpected(db_read_error(found.error()));
  // A step without a row is a successful query, so absence is reported as a refusal and not as a
  // database error.
  if (!*found) return fail(ErrorCode::Validation, messages::kTaskGone);
  auto task = task_from_row(*query);
  if (!task) return std::unexpected(db_read_error(task.error()));
  auto files = load_task_files(db, id);
  if (!files) return std::unexpected(files.error());
  task->files = std::move(*files);
  return std::move(*task);
}

// Each IS NULL test yields 0 or 1, so open tasks (0) come before done ones (1), and dated before
// undated. Due days are stored as "2025-10-31", so sorting them as text is sorting by date.
Result<std::vector<Task>> list_tasks(sqlite::Connection& db, std::int64_t now) {
  auto query = db.prepare(fmt::format(
      "SELECT {} FROM todo.tasks WHERE deleted_at IS NULL AND (done_at IS NULL OR done_at >= ?1) "
      "ORDER BY done_at IS NOT NULL, due IS NULL, due, created_at, id",
      kTaskColumns));
  if (!query) return std::unexpected(db_read_error(query.error()));
  // The bound is inclusive while purge_tasks deletes strictly below the same cutoff, so a task
  // done exactly 2,592,000 seconds ago is still both listed and kept.
  if (auto bound = query->bind(1, now - kDoneTaskKeptSeconds); !bound)
    return std::unexpected(db_read_error(bound.error()));
  auto tasks = sqlite::collect_rows(*query, task_from_row);
  if (!tasks) return std::unexpected(db_read_error(tasks.error()));
  for (auto& task : *tasks) {
    auto files = load_task_files(db, task.id);
    if (!files) return std::unexpected(files.error());
    task.files = std::move(*files);
  }
  return std::move(*tasks);
}

// A new task starts as 'never'; a repeat can only be set through update_task, which checks that it
// fits the due day.
Result<Task> add_task(sqlite::Connection& db, std::string_view title, const std::optional<std::string>& due,
                      std::int64_t now) {
  auto cleaned = clean_title(title);
  if (!cleaned) return std::unexpected(cleaned.error());
  auto day = parse_due(due);
  if (!day) return std::unexpected(day.error());
  // The day is written back through format_day, so one typed as 2025-3-7 is stored as 2025-03-07
  // and sorts correctly as text.
  const sqlite::Param due_param = *day ? sqlite::Param(format_day(**day)) : sqlite::Param(nullptr);
  auto added = db_execute(db, "INSERT INTO todo.tasks(title, due, repeat, created_at) VALUES(?1, ?2, 'never', ?3)",
                          {*cleaned, due_param, now});
  if (!added) return std::unexpected(added.error());
  return load_task(db, db.last_insert_rowid());
}

Result<Task> update_task(sqlite::Connection& db, std::int64_t id, std::string_view title,
                         const std::optional<std::string>& due, Repeat repeat,
                         const std::vector<DateRange>& quarters, std::int64_t now) {
  auto cleaned = clean_title(title);
  if (!cleaned) return std::unexpected(cleaned.error());
  auto day = parse_due(due);
  if (!day) return std::unexpected(day.error());
  // The next occurrence is counted from the due day, so a repeat without one would have nothing to
  // start from.
  if (repeat != Repeat::Never && !*day) return fail(ErrorCode::Validation, messages::kTaskRepeatNeedsDue);
  // Refused at editing time, because completing such a task could find no quarter to move to.
  if (repeat == Repeat::Quarter && parse_quarters(quarters).empty())
    return fail(ErrorCode::Validation, messages::kTaskNoQuarters);
  const sqlite::Param due_param = *day ? sqlite::Param(format_day(**day)) : sqlite::Param(nullptr);
  // edited_at is set even when the values stay the same. That mark stops reopen_task from removing
  // this row as an untouched occurrence.
  auto changed = db_execute(
      db, "UPDATE todo.tasks SET title = ?2, due = ?3, repeat = ?4, edited_at = ?5 WHERE id = ?1 AND deleted_at IS NULL",
      {id, *cleaned, due_param, std::string(repeat_text(repeat)), now});
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return fail(ErrorCode::Validation, messages::kTaskGone);
  return load_task(db, id);
}

}  // namespace kelbo
