/*
 * Adds and removes the rows that link a task to a file path, returning the task as reloaded
 * afterwards. Attaching checks the path, the file and the task before it writes; detaching goes
 * straight to the delete.
 */
#include "tasks/attachments.hpp"

#include <sys/stat.h>

#include "db/database.hpp"
#include "error/messages.hpp"

namespace kelbo {

Result<Task> attach_file(sqlite::Connection& db, const Roots& roots, std::int64_t id, std::string_view path,
                         std::int64_t now) {
  auto normalised = require_inside_roots(roots, path);
  if (!normalised) return std::unexpected(normalised.error());
  struct stat st {};
  if (::stat(normalised->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, *normalised));
  if (auto task = load_task(db, id); !task) return task;
  // OR IGNORE turns a repeated link into a no-op, so the first added_at survives.
  auto linked = db_execute(db, "INSERT OR IGNORE INTO todo.task_files(task_id, path, added_at) VALUES(?1, ?2, ?3)",
                           {id, *normalised, now});
  if (!linked) return std::unexpected(linked.error());
  return load_task(db, id);
}

Result<Task> detach_file(sqlite::Connection& db, std::int64_t id, std::string_view path) {
  // The path is matched as sent, without a look at the disk, so a link can be removed after its
  // file is gone.
  auto removed = db_execute(db, "DELETE FROM todo.task_files WHERE task_id = ?1 AND path = ?2", {id, std::string(path)});
  if (!removed) return std::unexpected(removed.error());
  return load_task(db, id);
}

}  // namespace kelbo
