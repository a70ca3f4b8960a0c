#include "ops/activity.hpp"

#include <fmt/format.h>

#include "state/state.hpp"

namespace kelbo {

Result<std::vector<Op>> list_activity(const AppState& state) {
  // Actions are ranked by their newest settled entry; "#<id>" keys a change without a batch, and
  // no batch id begins with "#". A change under way is left out; one an exit cut short that waits
  // for its drive is shown, so that she sees what it waits for.
  static const std::string query_text = fmt::format(
      "WITH entries AS (SELECT COALESCE(batch, '#' || id) AS entry FROM ops WHERE {0} "
      "GROUP BY entry ORDER BY MAX(id) DESC LIMIT ?1) "
      "SELECT {1} FROM ops WHERE {0} AND COALESCE(batch, '#' || id) IN (SELECT entry FROM entries) "
      "ORDER BY id DESC",
      "(status <> 'pending' OR waiting_for IS NOT NULL)", kOpColumns);
  auto db = lock_db(state);
  auto read = [&]() -> sqlite::SqlResult<std::vector<Op>> {
    auto query = db->prepare(query_text);
    if (!query) return std::unexpected(query.error());
    if (auto bound = query->bind(1, std::int64_t{kActivityActions}); !bound) return std::unexpected(bound.error());
    return collect_ops(*query);
  };
  auto ops = read();
  if (!ops) return std::unexpected(db_read_error(ops.error()));
  return std::move(*ops);
}

}  // namespace kelbo
