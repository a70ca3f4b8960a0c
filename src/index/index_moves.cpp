#include "index/index_moves.hpp"

#include <sys/stat.h>

#include <vector>

#include "db/database.hpp"
#include "db/fts_name.hpp"
#include "index/file_facts.hpp"
#include "index/group_key.hpp"
#include "index/index_files.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "platform/program_file.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

// A folder itself, not a link to one.
bool is_real_folder(const std::filesystem::path& path) {
  struct stat facts {};
  return ::lstat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

Result<void> write_unless_unchanged(sqlite::Connection& db, const FileFacts& facts) {
  auto row = indexed_state(db, facts);
  if (!row) return std::unexpected(std::move(row.error()));
  if (row->state == IndexedState::Unchanged) return {};
  auto written = index_write(db, facts, *row, extract_content(facts));
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

// Deletes the file row of exactly `path` and its full-text row, inside the caller's savepoint.
Result<void> remove_exact_row(sqlite::Connection& conn, const std::string& path) {
  auto removed = db_execute(conn, "DELETE FROM files_fts WHERE rowid IN (SELECT id FROM files WHERE path = ?1)", {path});
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (auto gone = db_execute(conn, "DELETE FROM files WHERE path = ?1", {path}); !gone)
    return std::unexpected(std::move(gone.error()));
  return {};
}

}  // namespace

Result<bool> index_relocate(sqlite::Connection& db, const std::filesystem::path& old_path,
                            const std::filesystem::path& new_path) {
  const auto from = path_text(old_path);
  const auto to = path_text(new_path);
  const auto name = path_text(new_path.filename());
  const auto ext = file_ext(name);
  const std::string kind(kind_name(kind_from_ext(ext)));
  if (from == to) return false;
  // A new name may make a program a document or the other way round ("setup" and "setup.txt").
  const std::int64_t program = platform::is_program_file(new_path);

  auto moved = in_savepoint(db, "index_relocate", [&](sqlite::Connection& conn) -> Result<bool> {
    // The file now at the new path is the one that moved: a row still held there (of a file
    // removed while nothing watched) is stale and gives way, with its text.
    if (auto stale = remove_exact_row(conn, to); !stale) return std::unexpected(std::move(stale.error()));
    auto moved = db_execute(conn,
                            "UPDATE files SET path = ?2, parent = ?3, name = ?4, ext = ?5, kind = ?6, group_key = ?7, "
                            "program = ?8 WHERE path = ?1",
                            {from, to, path_text(new_path.parent_path()), name, ext, kind,
                             make_group_key(file_stem(name), ext), program});
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (*moved > 0) {
      auto read_id = [&]() -> sqlite::SqlResult<std::optional<std::int64_t>> {
        auto query = conn.prepare("SELECT id FROM files WHERE path = ?1");
        if (!query) return std::unexpected(query.error());
        if (auto bound = query->bind(1, to); !bound) return std::unexpected(bound.error());
        auto row = query->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return std::nullopt;
        return query->integer(0);
      };
      auto id = read_id();
      if (!id) return std::unexpected(db_read_error(id.error()));
      if (!*id) return std::unexpected(db_read_error({SQLITE_ERROR, "the moved file row is not there"}));
      if (auto named = db_execute(conn, "UPDATE files_fts SET name = ?2 WHERE rowid = ?1", {**id, fts_name_form(name)});
          !named)
        return std::unexpected(std::move(named.error()));
    }
    // A pin held at the new path was of the file that went: the moved file is pinned only when it was.
    for (auto sql : {"DELETE FROM pins WHERE path = ?2", "UPDATE pins SET path = ?2 WHERE path = ?1",
                     "UPDATE OR REPLACE templates SET path = ?2 WHERE path = ?1"})
      if (auto followed = db_execute(conn, sql, {from, to}); !followed) return std::unexpected(std::move(followed.error()));
    return *moved > 0;
  });
  if (!moved) return moved;

  // Attachments follow on a best-effort basis, outside the savepoint: a to-do list that is not
  // there must not stop the move. One whose task already holds the new path keeps the old one.
  if (auto attached = db_execute(db, "UPDATE OR IGNORE todo.task_files SET path = ?2 WHERE path = ?1", {from, to});
      !attached)
    log::target("kelbo_lib::index").warn("task attachments not updated for {}: {}", to, attached.error().message);
  return moved;
}

Result<void> reindex_path(sqlite::Connection& db, const std::filesystem::path& path) {
  // Hidden folders are among the skipped ones.
  if (is_real_folder(path) && is_skipped_folder(path)) return index_remove(db, path);
  if (auto facts = read_file_facts(path)) return write_unless_unchanged(db, *facts);
  if (!is_real_folder(path)) return index_remove(db, path);
  std::vector<FileFacts> files;
  walk_folder(path, files);
  for (const auto& facts : files)
    if (auto written = write_unless_unchanged(db, facts); !written) return written;
  return {};
}

}  // namespace kelbo
