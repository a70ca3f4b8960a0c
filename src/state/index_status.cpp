/*
 * Writes the index progress as JSON and counts the indexed files with one query.
 */
#include "state/index_status.hpp"

namespace kelbo {

Json write_index_status(const IndexStatus& status) {
  Json out = Json::object();
  out["scanning"] = status.scanning;
  out["scanned"] = status.scanned;
  out["total"] = status.total;
  out["files"] = status.files;
  return out;
}

Result<std::int64_t> count_files(sqlite::Connection& db) {
  // The lambda lets prepare and step return their raw SQL errors, so the conversion to
  // db_read_error happens once, below. COUNT(*) yields a row even for an empty table.
  auto count = [&]() -> sqlite::SqlResult<std::int64_t> {
    auto query = db.prepare("SELECT COUNT(*) FROM files");
    if (!query) return std::unexpected(query.error());
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    return query->integer(0);
  };
  auto files = count();
  if (!files) return std::unexpected(db_read_error(files.error()));
  return *files;
}

}  // namespace kelbo
