#include "ops/activity.hpp"

#include <fmt/format.h>

#include "state/state.hpp"

namespace kelbo {

Result<std::vector<Op>> list_activity(const AppState& state) {
  // Actions are ranked by their newest settled entry; "#<id>" keys a change without a batch, and
  // no batch id begins with "#".
  static const std::string query_text = fmt::format(
      "WITH entries AS (SELECT COALESCE(batch, '#' || id) AS entry FROM ops WHERE status <> 'pending' "
      "GROUP BY entry ORDER BY MAX(id) DESC LIMIT ?1) "
      "SELECT {} FROM ops WHERE status <> 'pending' AND COALESCE(batch, '#' || id) IN (SELECT entry FROM entries) "
      "ORDER BY id DESC",
      kOpColumns);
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
