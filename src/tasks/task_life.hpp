#pragma once
// A task after it was added: completing it (and, for a repeating task, adding its next
// occurrence in the same transaction), reopening it (taking back an untouched next occurrence),
// and the soft delete with its restore. On a connection whose lock the caller holds.

#include <cstdint>
#include <optional>
#include <vector>

#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "tasks/tasks.hpp"
#include "util/json.hpp"

namespace kelbo {

struct TaskCompletion {
  Task task;
  std::optional<Task> next;
  bool no_next_quarter = false;
};

// {"task", "next", "noNextQuarter"}.
Json write_task_completion(const TaskCompletion& completion);

// `quarters` are those of the settings, read before the caller took the lock. Completing a done
// task writes nothing and keeps its first completion time.
Result<TaskCompletion> complete_task(sqlite::Connection& db, std::int64_t id, const std::vector<DateRange>& quarters,
                                     std::int64_t now);
Result<void> reopen_task(sqlite::Connection& db, std::int64_t id);
Result<void> delete_task(sqlite::Connection& db, std::int64_t id, std::int64_t now);
// Succeeds for any row still there, deleted or not.
Result<void> restore_task(sqlite::Connection& db, std::int64_t id);

}  // namespace kelbo
