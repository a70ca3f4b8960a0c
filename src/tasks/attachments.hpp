#pragma once
// Files linked to a task. A link only names the file; the file itself is never touched. On a
// connection whose lock the caller holds.

#include <cstdint>
#include <string_view>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"
#include "tasks/tasks.hpp"

namespace kelbo {

// Links a regular file inside the roots (stored in its resolved form) to a live task, done or
// open; a path the task already holds keeps its first link. Every check comes before the write.
Result<Task> attach_file(sqlite::Connection& db, const Roots& roots, std::int64_t id, std::string_view path,
                         std::int64_t now);
// Removes the link whose path is exactly the text sent; removing nothing is no error.
Result<Task> detach_file(sqlite::Connection& db, std::int64_t id, std::string_view path);

}  // namespace kelbo
