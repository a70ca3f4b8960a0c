/*
 * Looks a file up by its path, compares it with its row and writes or removes what is kept for it
 * in files and files_fts. The lookup's IndexedRow decides what the write does: insert, update or
 * nothing, so no other write to that path may come between the two. The tables are tied together
 * only by files.id being the rowid in files_fts, which is why index_write and index_remove change
 * both inside one savepoint.
 */
#include "index/index_rows.hpp"

#include <vector>

#include "db/fts_name.hpp"
#include "index/group_key.hpp"
#include "log/log.hpp"
#include "text/file_kind.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

constexpr std::string_view kLogTarget = "kelbo_lib::index";

// U+E000 and U+E001 mark the start and end of a match in search snippets; stored text never holds them.
constexpr std::string_view kSnippetMarks[] = {"\xEE\x80\x80", "\xEE\x80\x81"};  // both three bytes long

// Each three-byte mark becomes one space, so "a", U+E000, "b" shrinks from five bytes to "a b",
// and the words on either side stay apart. Going on byte by byte cannot match inside another
// character of valid UTF-8, because \xEE only ever begins one. No content gives an empty string,
// which leaves the file findable by name.
std::string searchable_content(const std::optional<std::string>& content) {
  if (!content) return {};
  std::string_view rest = *content;
  std::string text;
  text.reserve(rest.size());
  while (!rest.empty()) {
    if (rest.starts_with(kSnippetMarks[0]) || rest.starts_with(kSnippetMarks[1])) {
      text.push_back(' ');
      rest.remove_prefix(kSnippetMarks[0].size());
    } else {
      text.push_back(rest.front());
      rest.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return path.native(); }

// For "path" and 1 this gives (path = ?1 OR (path >= ?1 || '/' AND path < ?1 || '0')), so one bind
// serves all three uses. The outer parentheses keep the OR together when the test is joined to
// others. The column goes into the SQL as it stands and must be a column name, never outside
// input.
std::string path_or_under(std::string_view column, int param) {
  return fmt::format("({0} = ?{1} OR ({0} >= ?{1} || '/' AND {0} < ?{1} || '0'))", column, param);
}

// The temporary object prepares its statement for this one lookup and drops it afterwards; a loop
// should keep one IndexedStates instead.
Result<IndexedRow> indexed_state(sqlite::Connection& db, const FileFacts& facts) { return IndexedStates(db).of(facts); }

Result<IndexedRow> IndexedStates::of(const FileFacts& facts) {
  // The lookup sits in a lambda so that each of its early returns still passes the reset below.
  auto look_up = [&]() -> sqlite::SqlResult<IndexedRow> {
    // A failed prepare leaves lookup_ empty, so the next call tries again.
    if (!lookup_) {
      auto prepared = db_.prepare("SELECT id, modified, size, program FROM files WHERE path = ?1");
      if (!prepared) return std::unexpected(prepared.error());
      lookup_ = std::move(*prepared);
    }
    auto& query = *lookup_;
    query.reset();
    if (auto bound = query.bind(1, path_text(facts.path)); !bound) return std::unexpected(bound.error());
    auto row = query.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return IndexedRow{IndexedState::New, 0};
    std::int64_t id = 0, modified = 0, size = 0, program = 0;
    sqlite::ColumnReads read;
    read(query.integer(0), id);
    read(query.integer(1), modified);
    read(query.integer(2), size);
    read(query.integer(3), program);
    if (read.failure()) return std::unexpected(*read.failure());
    // A program fact that differs (a file made executable, or a row from before the fact was
    // kept) makes the row Changed, so that it is written again with the fact.
    bool same = modified == facts.modified && size == static_cast<std::int64_t>(facts.size) &&
                (program != 0) == facts.program;
    // Times are compared for equality, not order: a row with time 200 and a file with time 100 is
    // Changed too, as when an older copy was put back.
    return IndexedRow{same ? IndexedState::Unchanged : IndexedState::Changed, id};
  };
  auto state = look_up();
  // The statement is done with the row either way, so that it holds no read open between lookups.
  if (lookup_) lookup_->reset();
  if (!state) return std::unexpected(db_read_error(state.error()));
  return *state;
}

Result<std::int64_t> write_file_row(sqlite::Connection& db, const FileFacts& facts, IndexedRow row,
                                    const std::optional<std::string>& content) {
  if (row.state == IndexedState::Unchanged) return row.id;

  auto name = path_text(facts.path.filename());
  // An empty string still counts as text that was read and gives 1; only a missing content gives
  // 0.
  std::int64_t content_indexed = content ? 1 : 0;
  auto size = static_cast<std::int64_t>(facts.size);
  std::int64_t id = row.id;

  if (row.state == IndexedState::New) {
    auto ext = file_ext(name);
    auto inserted = db_execute(db,
                        "INSERT INTO files(path, parent, name, ext, kind, size, modified, group_key, content_indexed, "
                        "program) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                        {path_text(facts.path), path_text(facts.path.parent_path()), name, ext,
                         std::string(kind_name(kind_from_ext(ext))), size, facts.modified,
                         make_group_key(file_stem(name), ext), content_indexed, std::int64_t{facts.program}});
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    // Taken before any other insert on this connection can change it; the full-text row below
    // needs this id as its rowid.
    id = db.last_insert_rowid();
  } else {
    // The same path: name, kind, group key and the recorded download origin stay as they are.
    auto updated = db_execute(db,
                              "UPDATE files SET size = ?2, modified = ?3, content_indexed = ?4, program = ?5 WHERE id = ?1",
                              {id, size, facts.modified, content_indexed, std::int64_t{facts.program}});
    if (!updated) return std::unexpected(std::move(updated.error()));
    // The old full-text row goes first so that the insert below can reuse its rowid. Deleting
    // nothing is no error, so a file without a full-text row gains one here.
    auto cleared = db_execute(db, "DELETE FROM files_fts WHERE rowid = ?1", {id});
    if (!cleared) return std::unexpected(std::move(cleared.error()));
  }

  auto searchable = db_execute(db, "INSERT INTO files_fts(rowid, name, content) VALUES(?1, ?2, ?3)",
                        {id, fts_name_form(name), searchable_content(content)});
  if (!searchable) return std::unexpected(std::move(searchable.error()));
  return id;
}

Result<std::int64_t> index_write(sqlite::Connection& db, const FileFacts& facts, IndexedRow row,
                                 const std::optional<std::string>& content) {
  if (row.state == IndexedState::Unchanged) return row.id;
  return in_savepoint(db, "index_write", [&](sqlite::Connection& conn) { return write_file_row(conn, facts, row, content); });
}

Result<void> index_remove(sqlite::Connection& db, const std::filesystem::path& path) {
  // The ids are collected before anything is deleted, since the full-text rows are removed by id
  // and the query should be finished by then. A path with no rows ends in success without a
  // savepoint.
  auto collect = [&]() -> sqlite::SqlResult<std::vector<std::int64_t>> {
    auto query = db.prepare(fmt::format("SELECT id FROM files WHERE {}", path_or_under("path", 1)));
    if (!query) return std::unexpected(query.error());
    if (auto bound = query->bind(1, path_text(path)); !bound) return std::unexpected(bound.error());
    return sqlite::collect_rows(*query, [](const sqlite::Statement& row) { return row.integer(0); });
  };
  auto ids = collect();
  if (!ids) return std::unexpected(db_read_error(ids.error()));
  if (ids->empty()) return {};

  return in_savepoint(db, "index_remove", [&](sqlite::Connection& conn) -> Result<void> {
    for (auto id : *ids) {
      // Returning an error from here makes in_savepoint bring back the rows already deleted for
      // earlier ids.
      if (auto removed = db_execute(conn, "DELETE FROM files_fts WHERE rowid = ?1", {id}); !removed)
        return std::unexpected(std::move(removed.error()));
      if (auto removed = db_execute(conn, "DELETE FROM files WHERE id = ?1", {id}); !removed)
        return std::unexpected(std::move(removed.error()));
    }
    return {};
  });
}

void roll_back_savepoint(sqlite::Connection& db, std::string_view name) {
  // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then closes it, without
  // which a transaction begun by this savepoint would stay open. The name is pasted into the SQL,
  // so it must be a plain identifier.
  auto undone = db.exec(fmt::format("ROLLBACK TO {0}; RELEASE {0}", name));
  if (undone) return;
  // SQLite ends the whole transaction on some failures (a full disk, an interrupt); then there is
  // nothing left to undo, and the line only says so.
  if (db.autocommit())
    log::target(kLogTarget).debug("index: the failed {} was already rolled back: {}", name, undone.error().message);
  else
    log::target(kLogTarget).warn("index: a half-done {} could not be undone: {}", name, undone.error().message);
}

}  // namespace kelbo
