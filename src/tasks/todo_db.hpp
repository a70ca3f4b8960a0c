#pragma once
// The to-do list's own database file "tasks.sqlite" in the data folder, attached to the one
// connection as `todo`: its opening at start (check, set aside when damaged, restore from the
// newest healthy daily snapshot, attach, tables) and the file names the upkeep writes beside it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "state/state.hpp"

namespace kelbo {

inline constexpr std::string_view kTasksFileName = "tasks.sqlite";
inline constexpr std::string_view kTasksSnapshotName = "tasks.backup.sqlite";
inline constexpr std::string_view kTasksPreviousSnapshotName = "tasks.backup.previous.sqlite";
inline constexpr std::string_view kTasksSnapshotTempName = "tasks.backup.tmp";

// How the opening went; the set-up keeps both in the start-up outcomes.
struct TodoOpening {
  std::optional<TasksRestored> restored;
  bool unavailable = false;
};

// Checks, restores when needed, attaches and gives the tables. Runs on the set-up's connection
// before it is shared. Never fails: a failure is logged and leaves the list unavailable.
TodoOpening open_todo(sqlite::Connection& db, const std::filesystem::path& data_folder);

// Renames "tasks.sqlite" and its "-wal" and "-shm" files, those that exist, to
// "tasks.damaged-{stamp}.sqlite" with the same suffix. The first failed rename ends it.
Result<void> set_aside_tasks_file(const std::filesystem::path& data_folder, std::int64_t stamp);

struct Snapshot {
  std::string name;
  std::filesystem::path path;
};

// Whether anything is at the path (a link counts itself, not its target); unreadable is absent.
bool path_is_there(const std::filesystem::path& path);

// The first of "tasks.backup.sqlite" and "tasks.backup.previous.sqlite" that passes the
// integrity check.
std::optional<Snapshot> find_healthy_snapshot(const std::filesystem::path& data_folder);

}  // namespace kelbo
