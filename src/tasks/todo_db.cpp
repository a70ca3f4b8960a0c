#include "tasks/todo_db.hpp"

#include <fmt/format.h>

#include "db/database.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "tasks/days.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Run at each opening, so every statement must tolerate existing objects. IF NOT EXISTS leaves an
// existing table as it is: a column added here would not reach older files. SQLite carries out the
// cascade only while foreign_keys is on for the connection.
constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS todo.tasks ("
    " id INTEGER PRIMARY KEY,"
    " title TEXT NOT NULL,"
    " due TEXT,"
    " repeat TEXT NOT NULL DEFAULT 'never',"
    " done_at INTEGER,"
    " deleted_at INTEGER,"
    " repeated_from INTEGER,"
    " edited_at INTEGER,"
    " created_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS todo.task_files ("
    " task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,"
    " path TEXT NOT NULL,"
    " added_at INTEGER NOT NULL,"
    " PRIMARY KEY (task_id, path));"
    "CREATE INDEX IF NOT EXISTS todo.task_files_path ON task_files(path);";

// Copies instead of renaming, so the snapshot remains for another restore.
Result<void> copy_snapshot(const Snapshot& snapshot, const fs::path& target) {
  std::error_code error;
  fs::copy_file(snapshot.path, target, fs::copy_options::overwrite_existing, error);
  if (error) return std::unexpected(io_error(error));
  return {};
}

// Puts the chosen file in place (when a restore is due) and answers the outcome.
Result<std::optional<TasksRestored>> restore_if_needed(const fs::path& data_folder) {
  auto& log = log::target("kelbo_lib::tasks");
  const fs::path path = data_folder / kTasksFileName;
  if (path_is_there(path)) {
    if (database_is_healthy(path)) return std::nullopt;
    // Comes before the search for a snapshot: even when none is found, the damaged file must be
    // gone so that attaching starts a new one.
    if (auto aside = set_aside_tasks_file(data_folder, unix_now()); !aside) return std::unexpected(aside.error());
    auto snapshot = find_healthy_snapshot(data_folder);
    if (!snapshot) {
      log.warn("{} could not be read and no healthy snapshot exists; the list starts empty", kTasksFileName);
      return TasksRestored::Empty;
    }
    if (auto copied = copy_snapshot(*snapshot, path); !copied) return std::unexpected(copied.error());
    log.warn("{} could not be read; restored it from {}", kTasksFileName, snapshot->name);
    return TasksRestored::Snapshot;
  }
  auto snapshot = find_healthy_snapshot(data_folder);
  // Neither file nor snapshot is the normal first start, so nothing is reported as restored.
  if (!snapshot) return std::nullopt;
  // Log files left without their database must never be applied to the restored copy.
  if (auto aside = set_aside_tasks_file(data_folder, unix_now()); !aside) return std::unexpected(aside.error());
  if (auto copied = copy_snapshot(*snapshot, path); !copied) return std::unexpected(copied.error());
  log.warn("{} was missing; restored it from {}", kTasksFileName, snapshot->name);
  return TasksRestored::Snapshot;
}

Result<void> attach(sqlite::Connection& db, const fs::path& path) {
  if (auto attached = execute_with_text(db, "ATTACH DATABASE ?1 AS todo", lossy_utf8(path.native())); !attached)
    return std::unexpected(db_read_error(attached.error()));
  if (auto wal = db.exec("PRAGMA todo.journal_mode = WAL"); !wal) return std::unexpected(db_read_error(wal.error()));
  if (auto tables = db.exec(kSchema); !tables) return std::unexpected(db_read_error(tables.error()));
  return {};
}

}  // namespace

bool path_is_there(const fs::path& path) {
  std::error_code error;
  // On an error the status type is none, which exists() treats as absent, so nothing is thrown.
  return fs::exists(fs::symlink_status(path, error));
}

Result<void> set_aside_tasks_file(const fs::path& data_folder, std::int64_t stamp) {
  // The suffix stays at the end because SQLite finds a log by its database's name. With stamp
  // 1700000000 the log becomes "tasks.damaged-1700000000.sqlite-wal".
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    const fs::path source = data_folder / fmt::format("{}{}", kTasksFileName, suffix);
    if (!path_is_there(source)) continue;
    std::error_code error;
    fs::rename(source, data_folder / fmt::format("tasks.damaged-{}.sqlite{}", stamp, suffix), error);
    if (error) return std::unexpected(io_error(error));
  }
  return {};
}

std::optional<Snapshot> find_healthy_snapshot(const fs::path& data_folder) {
  // Newest first; the previous copy is used only when the newest is absent or fails its check.
  for (std::string_view name : {kTasksSnapshotName, kTasksPreviousSnapshotName}) {
    const fs::path path = data_folder / name;
    if (!path_is_there(path)) continue;
    if (database_is_healthy(path)) return Snapshot{std::string(name), path};
  }
  return std::nullopt;
}

TodoOpening open_todo(sqlite::Connection& db, const fs::path& data_folder) {
  auto restored = restore_if_needed(data_folder);
  Result<void> attached = restored ? attach(db, data_folder / kTasksFileName) : std::unexpected(restored.error());
  if (!attached) {
    log::target("kelbo_lib").error("the to-do list could not be opened: {}", attached.error().message);
    // A restore that succeeded before a failed attach is not reported, as the list cannot be used
    // anyway.
    return {std::nullopt, true};
  }
  return {*restored, false};
}

}  // namespace kelbo
