#include "ops/undo.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "index/index_files.hpp"
#include "index/index_moves.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "ops/recycle_bin.hpp"
#include "ops/rename.hpp"
#include "ops/restore.hpp"
#include "ops/transfer.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

spdlog::logger& ops_log() { return log::target("kelbo_lib::ops"); }

// Where an undone recycle, copy or new folder left the file: the path it went back to, or none.
using WayBack = Result<std::optional<fs::path>>;

Result<fs::path> inside_roots(const AppState& state, std::string_view path) {
  auto resolved = require_inside_roots(state.roots, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return fs::path(*resolved);
}

Result<void> changed_capitals(const fs::path& from, const fs::path& to, const StepNotes& notes) {
  if (auto changed = change_capitals(from, to, notes); !changed)
    return std::unexpected(move_error(changed.error(), from, to));
  return {};
}

sqlite::Param optional_path(const std::optional<fs::path>& path) {
  return path ? sqlite::Param(path_text(*path)) : sqlite::Param(nullptr);
}

// Notes in the entry, before an undo touches a file, that the undo is under way, where the file
// is going (none for a template copy or a new folder) and the drives that lies on: an exit in the
// middle is settled at the next start by what the disk shows then, once those drives are there.
// The notes of the change's own steps go.
Result<void> note_undo(const AppState& state, const Op& op, const std::optional<fs::path>& going_to) {
  std::vector<fs::path> paths{op.src};
  for (const auto& path : {std::optional<fs::path>(op.dst), going_to})
    if (path) paths.push_back(*path);
  auto db = lock_db(state);
  auto noted = db_execute(*db,
                          "UPDATE ops SET undoing = 1, undone_to = ?2, made_copy = NULL, placeholders = NULL, "
                          "hidden_path = NULL WHERE id = ?1",
                          {op.id, optional_path(going_to)});
  if (!noted) return std::unexpected(std::move(noted.error()));
  record_drives(*db, op.id, paths);
  return {};
}

// After an undo whose file step failed, nothing is under way any more: a note left behind would
// make the next start take a file the user later puts at the target for a leftover of this undo.
void forget_undo(const AppState& state, std::int64_t id) {
  auto db = lock_db(state);
  auto cleared = db_execute(*db,
                            "UPDATE ops SET undoing = 0, undone_to = NULL, made_copy = NULL, placeholders = NULL, "
                            "hidden_path = NULL WHERE id = ?1",
                            {id});
  if (!cleared) ops_log().warn("undo: the note of change {} stays ({})", id, cleared.error().message);
}

Result<void> mark_undone(const AppState& state, std::int64_t id, const std::optional<fs::path>& back_to) {
  auto db = lock_db(state);
  auto marked =
      db_execute(*db,
                 "UPDATE ops SET status = 'undone', undone_at = ?2, undone_to = ?3, undoing = 0 WHERE id = ?1",
                 {id, unix_now(), optional_path(back_to)});
  if (!marked) return std::unexpected(std::move(marked.error()));
  return {};
}

// A move, a rename and a filing are undone by moving the file back.
bool moves_file_back(const Op& op) { return op.kind == "move" || op.kind == "rename" || op.kind == "autoSort"; }

bool moves_back_across_drives(const Op& op) { return moves_file_back(op) && op.dst && transfer_copies(*op.dst, op.src); }

// A moved, renamed or filed file goes back to where it was, or beside it when that name is taken.
// The entry is marked undone as soon as the file is back, before the index follows it: a failure
// of the index afterwards must not leave Undo offered for a change that is already undone.
Result<void> move_back(const AppState& state, const Op& op) {
  auto from = inside_roots(state, op.dst.value_or(""));
  if (!from) return std::unexpected(std::move(from.error()));
  auto src = inside_roots(state, op.src);
  if (!src) return std::unexpected(std::move(src.error()));
  // On a drive that ignores capitals, the old name of a change of capitals answers with the file
  // itself: it is no taken name, and the file goes back to it by the same two steps.
  const bool capitals_only = answers_through_capitals(*src, *from);
  auto target = capitals_only ? *src : free_name(*src);
  if (auto noted = note_undo(state, op, target); !noted) return noted;
  const auto notes = journal_notes(state, op.id);
  auto moved = capitals_only ? changed_capitals(*from, target, notes) : transfer(*from, target, notes);
  if (!moved) {
    forget_undo(state, op.id);
    return std::unexpected(std::move(moved.error()));
  }
  if (auto marked = mark_undone(state, op.id, target); !marked) return marked;
  if (auto indexed = reindex_after_undo(state, *from, target); !indexed)
    ops_log().warn("undo: the file went back, but the index did not follow it ({})", indexed.error().message);
  return {};
}

// A template copy goes to the Recycle Bin, without a journal entry of its own.
WayBack recycle_copy(const AppState& state, platform::RecycleBin& bin, const Op& op) {
  auto copy = inside_roots(state, op.dst.value_or(""));
  if (!copy) return std::unexpected(std::move(copy.error()));
  if (auto refusal = recycle_refusal(*copy)) return std::unexpected(std::move(*refusal));
  if (auto noted = note_undo(state, op, std::nullopt); !noted) return std::unexpected(std::move(noted.error()));
  if (auto sent = bin.send(*copy); !sent) {
    forget_undo(state, op.id);
    return std::unexpected(recycle_error(*copy, sent.error()));
  }
  auto db = lock_db(state);
  if (auto removed = index_remove(*db, *copy); !removed) return std::unexpected(std::move(removed.error()));
  return std::nullopt;
}

// A recycled file comes back from the Recycle Bin to its recorded path, unchecked against the roots.
WayBack bring_back(const AppState& state, platform::RecycleBin& bin, const Op& op) {
  std::optional<RecycleFacts> facts;
  {
    auto db = lock_db(state);
    auto loaded = load_recycle_facts(*db, op.id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    facts = *loaded;
  }
  const RestoreNotes notes{[&](const fs::path& landing) { return note_undo(state, op, landing); },
                           journal_notes(state, op.id).placeholder};
  auto landing = restore(bin, op.src, facts, notes);
  if (!landing) {
    forget_undo(state, op.id);
    return std::unexpected(std::move(landing.error()));
  }
  // The file is back: an index that does not follow must not keep the entry open for a second undo.
  if (auto indexed = index_path(state, *landing); !indexed)
    ops_log().warn("undo: the file came back, but the index did not follow it ({})", indexed.error().message);
  return *landing;
}

// A new folder goes while nothing has been put into it.
WayBack remove_new_folder(const AppState& state, const Op& op) {
  auto folder = inside_roots(state, op.src);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (folder_is_empty(*folder) == false) return fail(ErrorCode::Validation, messages::kFolderNotEmpty);
  if (auto noted = note_undo(state, op, std::nullopt); !noted) return std::unexpected(std::move(noted.error()));
  if (::rmdir(folder->c_str()) != 0) {
    const std::error_code error(errno, std::generic_category());
    forget_undo(state, op.id);
    return std::unexpected(io_error(error));
  }
  return std::nullopt;
}

Result<std::vector<Op>> done_entries_of(const AppState& state, const std::string& batch) {
  static const std::string query_text =
      fmt::format("SELECT {} FROM ops WHERE batch = ?1 AND status = 'done' ORDER BY id DESC", kOpColumns);
  auto db = lock_db(state);
  auto read = [&]() -> sqlite::SqlResult<std::vector<Op>> {
    auto query = db->prepare(query_text);
    if (!query) return std::unexpected(query.error());
    if (auto bound = query->bind(1, batch); !bound) return std::unexpected(bound.error());
    return collect_ops(*query);
  };
  auto ops = read();
  if (!ops) return std::unexpected(db_read_error(ops.error()));
  return std::move(*ops);
}

std::size_t depth(const std::string& folder) {
  std::size_t components = 0;
  for ([[maybe_unused]] const auto& component : fs::path(folder).lexically_normal().relative_path()) ++components;
  return components;
}

// Removes the batch's created folders that are empty now, deepest first.
void remove_empty_folders(const AppState& state, const std::string& batch, std::vector<std::string> folders) {
  std::ranges::stable_sort(folders, std::ranges::greater{}, depth);
  auto school_files = school_files_root(state.roots);
  for (const auto& folder : folders) {
    auto resolved = require_inside_roots(state.roots, folder);
    if (!resolved) continue;
    if (school_files && (same_path(folder, *school_files) || same_path(*resolved, *school_files))) continue;
    if (folder_is_empty(*resolved) != true) continue;
    if (::rmdir(resolved->c_str()) != 0)
      ops_log().warn("undo batch {}: an empty folder it created stays ({})", batch, std::strerror(errno));
  }
}

}  // namespace

std::optional<bool> folder_is_empty(const fs::path& folder) {
  std::unique_ptr<DIR, decltype(&::closedir)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return std::nullopt;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (!entry) return errno == 0;
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") return false;
  }
}

Result<void> reindex_after_undo(const AppState& state, const fs::path& from, const fs::path& to) {
  Result<bool> moved = false;
  {
    auto db = lock_db(state);
    moved = index_relocate(*db, from, to);
  }
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (!*moved) return index_path(state, to);
  return {};
}

Result<void> undo(const AppState& state, platform::RecycleBin& bin, std::int64_t id) {
  std::optional<Op> op;
  {
    auto db = lock_db(state);
    auto loaded = load_op(*db, id);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    op = std::move(*loaded);
  }
  if (!op) return fail(ErrorCode::NotFound, messages::kChangeNotInList);
  // How far a change (or an earlier undo of it) came is unknown until its drive is back: an undo
  // now could only guess.
  if (op->waiting_for) return fail(ErrorCode::Validation, messages::kChangeWaitsForDrive);
  if (op->status != "done") return fail(ErrorCode::Validation, messages::kOnlyDoneUndone);

  if (moves_file_back(*op)) return move_back(state, *op);
  WayBack back = std::nullopt;
  if (op->kind == "copy") {
    back = recycle_copy(state, bin, *op);
  } else if (op->kind == "recycle") {
    back = bring_back(state, bin, *op);
  } else if (op->kind == "newFolder") {
    back = remove_new_folder(state, *op);
  } else {
    ops_log().warn("undo: change {} is a {}, which cannot be undone", id, op->kind);
    return fail(ErrorCode::Unsupported, messages::kCannotUndoKind);
  }
  if (!back) return std::unexpected(std::move(back.error()));
  return mark_undone(state, id, *back);
}

bool undo_copies(const AppState& state, std::int64_t id) {
  const auto op = [&] {
    auto db = lock_db(state);
    return load_op(*db, id);
  }();
  return op && *op && (*op)->status == "done" && moves_back_across_drives(**op);
}

bool undo_batch_copies(const AppState& state, const std::string& batch) {
  auto entries = done_entries_of(state, batch);
  return entries && std::ranges::any_of(*entries, moves_back_across_drives);
}

Json undo_batch_result_to_json(const UndoBatchResult& result) {
  return Json{{"undone", result.undone}, {"failed", item_failures_to_json(result.failed)}};
}

Result<UndoBatchResult> undo_batch(const AppState& state, platform::RecycleBin& bin, const std::string& batch) {
  auto entries = done_entries_of(state, batch);
  if (!entries) return std::unexpected(std::move(entries.error()));

  UndoBatchResult result;
  for (const auto& op : *entries) {
    auto undone = undo(state, bin, op.id);
    if (undone) {
      ++result.undone;
      continue;
    }
    ops_log().warn("undo batch {}, op {}: {}", batch, op.id, undone.error().message);
    result.failed.push_back({path_text(fs::path(op.src).filename()), undone.error().message});
  }

  Result<std::vector<std::string>> folders = std::vector<std::string>{};
  {
    auto db = lock_db(state);
    folders = load_batch_folders(*db, batch);
  }
  if (!folders) return std::unexpected(std::move(folders.error()));
  remove_empty_folders(state, batch, std::move(*folders));

  if (result.failed.empty()) {
    auto db = lock_db(state);
    if (auto forgotten = delete_setting(*db, batch_folders_key(batch)); !forgotten)
      ops_log().warn("undo batch {}: the list of folders it created stays ({})", batch, forgotten.error().message);
  }
  return result;
}

}  // namespace kelbo
