#include "search/pins.hpp"

#include <ctime>

#include "db/database.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"

namespace kelbo {

Result<void> set_pinned(const AppState& state, std::string_view path, bool pinned) {
  // Resolved without the lock: it touches the disk, not the database.
  auto resolved = require_inside_roots(state.roots, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const std::string& text = *resolved;  // the file's bytes, as the index stores its path
  auto db = lock_db(state);
  auto changed = pinned ? db_execute(*db, "INSERT OR IGNORE INTO pins(path, created_at) VALUES(?1, ?2)",
                                     {text, static_cast<std::int64_t>(std::time(nullptr))})
                        : db_execute(*db, "DELETE FROM pins WHERE path = ?1", {text});
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

Result<void> forget_pin(const AppState& state, std::string_view path) {
  auto db = lock_db(state);
  auto removed = db_execute(*db, "DELETE FROM pins WHERE path = ?1", {std::string(path)});
  if (!removed) return std::unexpected(std::move(removed.error()));
  return {};
}

}  // namespace kelbo
