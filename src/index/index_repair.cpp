/*
 * Compares the ids in files with the rowids in files_fts and fills each gap with a name-only
 * full-text row. The list of gaps is read out in full before the first write, and the writes then
 * share one savepoint. A failure at either stage comes back as a Result that index_repair turns
 * into a warning.
 */
#include "index/index_repair.hpp"

#include "db/database.hpp"
#include "db/fts_name.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"

namespace kelbo {

namespace {

Result<std::vector<IdName>> files_left_out(sqlite::Connection& db) {
  auto read = [&]() -> sqlite::SqlResult<std::vector<IdName>> {
    // With files 1, 2, 3 and full-text rows 1, 3, EXCEPT leaves 2. A full-text row without a file
    // is not reported.
    auto query =
        db.prepare("SELECT id, name FROM files WHERE id IN (SELECT id FROM files EXCEPT SELECT rowid FROM files_fts)");
    if (!query) return std::unexpected(query.error());
    return read_id_name_rows(*query);
  };
  auto rows = read();
  if (!rows) return std::unexpected(db_read_error(rows.error()));
  return std::move(*rows);
}

Result<std::size_t> repair(sqlite::Connection& db) {
  auto rows = files_left_out(db);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return 0;
  return in_savepoint(db, "index_repair", [&](sqlite::Connection& conn) -> Result<std::size_t> {
    for (const auto& row : *rows) {
      if (auto added = db_execute(conn, "INSERT INTO files_fts(rowid, name, content) VALUES(?1, ?2, '')",
                                  {row.id, fts_name_form(row.name)});
          !added)
        return std::unexpected(std::move(added.error()));
      // The stored -1 makes the later lookup answer Changed, and that write replaces this
      // name-only row.
      if (auto marked = db_execute(conn, "UPDATE files SET modified = -1, content_indexed = 0 WHERE id = ?1", {row.id});
          !marked)
        return std::unexpected(std::move(marked.error()));
    }
    return rows->size();
  });
}

}  // namespace

void index_repair(sqlite::Connection& db) {
  auto& log = log::target("kelbo_lib");
  auto repaired = repair(db);
  if (!repaired)
    log.warn("start: files left out of search could not be repaired: {}", repaired.error().message);
  else if (*repaired > 0)
    log.info("start: {} files a crash had left out of search are back in it", *repaired);
}

}  // namespace kelbo
