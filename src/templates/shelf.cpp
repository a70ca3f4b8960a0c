#include "templates/shelf.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "index/index_files.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "organize/placement.hpp"
#include "paths/paths.hpp"
#include "ops/transfer.hpp"
#include "platform/file_steps.hpp"
#include "platform/regular_file.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The master's content written under the partial name beside `target`, flushed, then renamed
// into place without replacing anything: a copy cut short by an exit never stands under the
// target's name, and settling at the next start sweeps the partial one. Only the bytes: the copy
// is a new document of today, with its own times and no download stamp. A copy that fails takes
// its partial file away with it. Each empty file that holds the target's name for the rename
// (FAT, exFAT) is told to `placeholder` first.
std::optional<std::error_code> copy_content(const fs::path& master, const fs::path& target,
                                            const PlaceholderNote& placeholder) {
  auto from = platform::open_regular_file(master, platform::Links::Follow);
  if (!from) return from.error();
  // The folder as it resolves now (School Files may be a link the teacher made herself); from
  // there on no link is followed, so nothing swapped in meanwhile can take the copy elsewhere.
  std::error_code unresolved;
  const fs::path resolved = fs::canonical(target.parent_path(), unresolved);
  if (unresolved) return unresolved;
  auto folder = platform::open_folder(resolved, false);
  if (!folder) return folder.error();
  const fs::path partial = partial_copy_name(target);
  const platform::NameIn partial_in{folder->get(), partial.filename()};
  platform::FileDescriptor to(
      ::openat(folder->get(), partial_in.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!to) return last_error();
  std::optional<std::error_code> failure = platform::copy_bytes(from->get(), to.get());
  if (!failure) failure = platform::flush_file(to.get(), partial_in.name);
  if (auto closed = to.close(); !failure) failure = closed;
  if (!failure) {
    auto placed = platform::rename_no_replace(partial_in, {folder->get(), target.filename()},
                                              [&] { placeholder({target, partial}); });
    if (!placed) failure = placed.error();
  }
  if (failure) {
    ::unlinkat(folder->get(), partial_in.name.c_str(), 0);
    return failure;
  }
  platform::flush_folder(folder->get(), target.parent_path());
  return std::nullopt;
}

// Closes the copy's journal entry: done, or failed with the sentence of the copy's error.
Result<void> finish_copy_op(sqlite::Connection& db, std::int64_t id, const Result<void>& copied) {
  auto closed = copied ? db_execute(db, "UPDATE ops SET status = 'done' WHERE id = ?1", {id})
                       : db_execute(db, "UPDATE ops SET status = 'failed', message = ?2 WHERE id = ?1",
                                    {id, copied.error().message});
  if (!closed) return std::unexpected(std::move(closed.error()));
  return {};
}

// The master of an entry, as the shelf holds it and as it resolves now.
struct Master {
  std::string stored;
  std::string resolved;
  std::string name;
};

Result<Master> find_master(sqlite::Connection& db, const Roots& roots, std::int64_t id) {
  auto not_on_shelf = [] { return AppError(ErrorCode::NotFound, messages::kTemplateNotOnShelf); };
  auto query = db.prepare("SELECT path, name FROM templates WHERE id = ?1");
  if (!query || !query->bind(1, id)) return std::unexpected(not_on_shelf());
  auto row = query->step();
  if (!row || !*row) return std::unexpected(not_on_shelf());
  Master master;
  sqlite::ColumnReads reads;
  reads(query->text(0), master.stored);
  reads(query->text(1), master.name);
  if (reads.failure()) return std::unexpected(not_on_shelf());

  auto resolved = require_inside_roots(roots, master.stored);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!leads_to_regular_file(*resolved))
    return std::unexpected(AppError(ErrorCode::NotFound, messages::kTemplateFileGone, master.stored));
  master.resolved = std::move(*resolved);
  return master;
}

// Makes the copy under the lock the caller holds: folder, pending entry, bytes, entry closed.
Result<fs::path> make_copy(sqlite::Connection& db, const Roots& roots, std::int64_t id, std::int64_t now) {
  auto master = find_master(db, roots, id);
  if (!master) return std::unexpected(std::move(master.error()));
  const std::string ext = file_ext(master->resolved);
  auto school_files = school_files_root(roots);
  if (!school_files) return std::unexpected(std::move(school_files.error()));
  const fs::path folder = type_month_folder(*school_files, kind_from_ext(ext), now);
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) return std::unexpected(io_error(made));

  const fs::path target = free_name(folder / template_copy_name(master->name, ext, now));
  const fs::path paths[] = {master->resolved, target};
  auto begun = db_execute(db,
                          "INSERT INTO ops(kind, src, dst, status, automatic, created_at, drives) "
                          "VALUES('copy', ?1, ?2, 'pending', 0, ?3, ?4)",
                          {path_text(master->resolved), path_text(target), unix_now(), drives_text(paths)});
  if (!begun) return std::unexpected(std::move(begun.error()));
  const std::int64_t op = db.last_insert_rowid();

  Result<void> copied;
  auto note = [&](const Placeholder& placeholder) { record_placeholder(db, op, placeholder); };
  if (auto failure = copy_content(master->resolved, target, note)) copied = std::unexpected(io_error(*failure));
  if (auto closed = finish_copy_op(db, op, copied); !closed) return std::unexpected(std::move(closed.error()));
  if (!copied) return std::unexpected(std::move(copied.error()));
  return target;
}

}  // namespace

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

Json template_copy_to_json(const TemplateCopy& copy) {
  Json json = Json::object();
  json["path"] = copy.path;
  json["opened"] = copy.opened;
  return json;
}

std::string template_copy_name(std::string_view name, std::string_view ext, std::int64_t now) {
  std::tm local{};
  const std::time_t when = static_cast<std::time_t>(now);
  ::localtime_r(&when, &local);
  std::string copy =
      fmt::format("{} {:04}-{:02}-{:02}", name, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (!ext.empty()) copy += fmt::format(".{}", ext);
  return copy;
}

Result<TemplateCopy> use_template(const AppState& state, Opener& opener, std::int64_t id, std::int64_t now) {
  auto copy = [&] {
    auto db = lock_db(state);
    return make_copy(*db, state.roots, id, now);
  }();
  if (!copy) return std::unexpected(std::move(copy.error()));
  // The copy's text is read with the lock released, as for every other file the index takes in.
  if (auto indexed = index_path(state, *copy); !indexed) return std::unexpected(std::move(indexed.error()));

  TemplateCopy made{path_text(*copy), true};
  if (auto opened = opener.open_path(made.path); !opened) {
    log::target("kelbo_lib::commands").warn("use_template: the copy could not be opened ({})", opened.error());
    made.opened = false;
  }
  return made;
}

}  // namespace kelbo
