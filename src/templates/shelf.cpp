#include "templates/shelf.hpp"

#include "db/database.hpp"
#include "error/messages.hpp"
#include "ops/journal.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo {

Json template_to_json(const Template& entry) {
  Json json = Json::object();
  json["id"] = entry.id;
  json["path"] = entry.path;
  json["name"] = entry.name;
  json["missing"] = entry.missing;
  return json;
}

Result<std::vector<Template>> list_templates(const AppState& state) {
  auto db = lock_db(state);
  auto query = db->prepare("SELECT id, path, name FROM templates ORDER BY name COLLATE NOCASE");
  if (!query) return std::unexpected(db_read_error(query.error()));
  auto rows = sqlite::collect_rows(*query, [](const sqlite::Statement& row) -> sqlite::SqlResult<Template> {
    Template entry;
    sqlite::ColumnReads reads;
    reads(row.integer(0), entry.id);
    reads(row.text(1), entry.path);
    reads(row.text(2), entry.name);
    if (reads.failure()) return std::unexpected(*reads.failure());
    entry.missing = !leads_to_regular_file(entry.path);
    return entry;
  });
  if (!rows) return std::unexpected(db_read_error(rows.error()));
  return std::move(*rows);
}

Result<Template> add_template(const AppState& state, std::string_view path) {
  auto db = lock_db(state);
  auto master = require_inside_roots(state.roots, path);
  if (!master) return std::unexpected(master.error());
  if (!leads_to_regular_file(*master)) return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, *master));

  const std::string name(file_stem(last_component(*master)));
  auto added = db_execute(*db, "INSERT OR IGNORE INTO templates(path, name, created_at) VALUES(?1, ?2, ?3)",
                          {*master, name, unix_now()});
  if (!added) return std::unexpected(added.error());

  auto query = db->prepare("SELECT id FROM templates WHERE path = ?1");
  if (!query) return std::unexpected(db_read_error(query.error()));
  if (auto bound = query->bind(1, *master); !bound) return std::unexpected(db_read_error(bound.error()));
  auto row = query->step();
  if (!row) return std::unexpected(db_read_error(row.error()));
  if (!*row) return fail(ErrorCode::Db, messages::kDbRead);
  auto id = query->integer(0);
  if (!id) return std::unexpected(db_read_error(id.error()));
  return Template{*id, *master, name, false};
}

Result<void> remove_template(const AppState& state, std::int64_t id) {
  auto db = lock_db(state);
  auto removed = db_execute(*db, "DELETE FROM templates WHERE id = ?1", {id});
  if (!removed) return std::unexpected(removed.error());
  return {};
}

}  // namespace kelbo
