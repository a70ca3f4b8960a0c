#include "ops/settle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "text/file_kind.hpp"
#include "index/index_moves.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "ops/rename.hpp"
#include "ops/transfer.hpp"
#include "platform/file_steps.hpp"
#include "platform/mounts.hpp"
#include "platform/same_content.hpp"
#include "state/state.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "kelbo_lib::ops";

// Where an entry's paths lie: the drives it recorded, and whether settling already waits for one.
struct Reach {
  std::vector<fs::path> drives;
  std::optional<std::string> waiting_for;
};

struct PendingOp {
  std::int64_t id = 0;
  std::string kind;
  std::string src;
  std::optional<std::string> dst;
  std::optional<std::string> made_copy;
  std::vector<Placeholder> placeholders;
  std::optional<std::string> hidden_path;
  Reach reach;
};

struct InterruptedUndo {
  std::int64_t id = 0;
  std::string kind;
  std::string src;
  std::optional<std::string> dst;
  std::optional<std::string> undone_to;
  std::optional<std::string> made_copy;
  std::vector<Placeholder> placeholders;
  std::optional<std::string> hidden_path;
  std::optional<std::int64_t> size;  // a recycled file's size before it went
  Reach reach;
};

// The columns both queries end with, read by read_reach.
constexpr std::string_view kReachColumns = "drives, waiting_for";

// The facts of what is at a path, links followed; none when they cannot be read.
std::optional<struct stat> facts_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool something_is_at(const fs::path& path) { return facts_at(path).has_value(); }

bool is_file(const fs::path& path) {
  auto st = facts_at(path);
  return st && !S_ISDIR(st->st_mode);
}

bool is_folder(const fs::path& path) {
  auto st = facts_at(path);
  return st && S_ISDIR(st->st_mode);
}

void read_reach(const sqlite::Statement& row, int first, sqlite::ColumnReads& read, Reach& reach) {
  std::optional<std::string> drives;
  read(row.optional_text(first), drives);
  read(row.optional_text(first + 1), reach.waiting_for);
  reach.drives = drives_from_text(drives);
}

sqlite::SqlResult<PendingOp> read_pending_op(const sqlite::Statement& row) {
  PendingOp op;
  sqlite::ColumnReads read;
  read(row.integer(0), op.id);
  read(row.text(1), op.kind);
  read(row.text(2), op.src);
  read(row.optional_text(3), op.dst);
  read(row.optional_text(4), op.made_copy);
  std::optional<std::string> placeholders;
  read(row.optional_text(5), placeholders);
  read(row.optional_text(6), op.hidden_path);
  read_reach(row, 7, read, op.reach);
  if (read.failure()) return std::unexpected(*read.failure());
  op.placeholders = placeholders_from_text(placeholders);
  return op;
}

sqlite::SqlResult<InterruptedUndo> read_interrupted_undo(const sqlite::Statement& row) {
  InterruptedUndo undo;
  sqlite::ColumnReads read;
  read(row.integer(0), undo.id);
  read(row.text(1), undo.kind);
  read(row.text(2), undo.src);
  read(row.optional_text(3), undo.dst);
  read(row.optional_text(4), undo.undone_to);
  read(row.optional_text(5), undo.made_copy);
  std::optional<std::string> placeholders;
  read(row.optional_text(6), placeholders);
  read(row.optional_text(7), undo.hidden_path);
  read(row.optional_integer(8), undo.size);
  read_reach(row, 9, read, undo.reach);
  if (read.failure()) return std::unexpected(*read.failure());
  undo.placeholders = placeholders_from_text(placeholders);
  return undo;
}

template <class Row, class Read>
Result<std::vector<Row>> read_rows(sqlite::Connection& db, std::string_view sql, Read read) {
  auto query = db.prepare(sql);
  if (!query) return std::unexpected(db_read_error(query.error()));
  auto rows = sqlite::collect_rows(*query, read);
  if (!rows) return std::unexpected(db_read_error(rows.error()));
  return std::move(*rows);
}

bool moves_a_file(std::string_view kind) { return kind == "move" || kind == "autoSort" || kind == "rename"; }

// Whether `copy` is a second copy of `original` that the program recorded making: the entry says a
// copy was made, and `copy` holds the original's bytes. The bytes decide, not the file's identity:
// a drive gives a file another inode number after a rename (fusefat) or another device number
// after it was plugged in again. A file the user put there with other bytes is not it, and one
// with the same bytes loses nothing by going while the original stays.
bool is_made_copy(const fs::path& copy, const fs::path& original, const std::optional<std::string>& made_copy) {
  struct stat facts {};
  if (!made_copy || ::lstat(original.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return false;
  auto same = platform::same_content(original, {copy.string()}, static_cast<std::uint64_t>(facts.st_size));
  return same.front().value_or(false);
}

// An empty file a change put where a name had to be held, still there because the rename that
// was to replace it never came: the file that was to take its place is still there too. Only
// such a file is removed; an empty file the rename did replace is the user's (empty) file.
bool is_unreplaced_placeholder(const Placeholder& placeholder) {
  struct stat at {}, from {};
  return placeholder.at != placeholder.from && ::lstat(placeholder.at.c_str(), &at) == 0 && S_ISREG(at.st_mode) &&
         at.st_size == 0 && ::lstat(placeholder.from.c_str(), &from) == 0;
}

void remove_placeholders(const std::vector<Placeholder>& placeholders) {
  auto& log = log::target(kLogTarget);
  for (const auto& placeholder : placeholders) {
    if (!is_unreplaced_placeholder(placeholder) || !remove_copy(placeholder.at)) continue;
    log.info("start: removed an empty file Kelbo had put where a name was to go");
    log.debug("start: the empty file was {}", path_text(placeholder.at));
  }
}

// The hidden name a file waits under while only the capitals of `visible` change, for an entry
// that did not record it (written by an older version): the last of the first choice and its
// numbered forms that is there, as change_capitals takes it with free_name.
std::optional<fs::path> guessed_waiting_file(const fs::path& visible) {
  const std::string name = std::string(kCaseChangePrefix) + visible.filename().native();
  const auto stem = file_stem(name);
  const auto extension = std::string_view(name).substr(stem.size());
  std::optional<fs::path> found;
  for (int number = 1;; ++number) {
    auto candidate = visible.parent_path() / (number == 1 ? name : fmt::format("{} ({}){}", stem, number, extension));
    if (!is_file(candidate)) return found;
    found = std::move(candidate);
  }
}

// The file of a change of capitals from `visible` to `wanted` that an exit cut short between its
// two steps, still under its hidden name: the recorded one, or for an older entry that recorded
// none the one the change would have taken beside `visible`.
std::optional<fs::path> waiting_file(const std::optional<std::string>& hidden_path, const fs::path& visible,
                                     const fs::path& wanted) {
  if (!hidden_path) return differ_only_in_capitals(visible, wanted) ? guessed_waiting_file(visible) : std::nullopt;
  if (is_file(*hidden_path)) return fs::path(*hidden_path);
  return std::nullopt;
}

// A rename that only changes capitals, on a drive that ignores them, finds the old name still
// answering after it happened: the folder's own listing tells which name the file carries.
bool renamed_to_capitals(const PendingOp& op) {
  const fs::path dst = *op.dst;
  if (!differ_only_in_capitals(op.src, dst)) return false;
  auto exact = folder_has_exact_name(dst.parent_path(), dst.filename().native());
  return exact && *exact;
}

// A file cut short in the middle of a change of capitals comes back into sight under `visible`,
// or beside it when something holds that name now; answers where it went.
std::optional<fs::path> put_back_waiting_file(sqlite::Connection& db, std::int64_t id, const fs::path& visible,
                                              const fs::path& waiting) {
  const fs::path back = free_name(visible);
  auto put = platform::rename_no_replace({AT_FDCWD, waiting}, {AT_FDCWD, back},
                                         [&] { record_placeholder(db, id, {back, waiting}); });
  if (!put) {
    log::target(kLogTarget).warn("start: a file whose capitals were changing could not get its name back");
    return std::nullopt;
  }
  log::target(kLogTarget).info("start: a file whose capitals were changing got its name back");
  return back;
}

// Whether a pending rename happened, by what is on disk now. A file still under the hidden name
// of a change of capitals proves the second step never came, whatever the names answer: on a
// drive that ignores capitals the system may for a moment still find the file by a spelling it
// had before.
bool rename_happened(sqlite::Connection& db, const PendingOp& op) {
  if (auto waiting = waiting_file(op.hidden_path, op.src, *op.dst)) {
    put_back_waiting_file(db, op.id, op.src, *waiting);
    return false;
  }
  const bool dst_exists = something_is_at(*op.dst);
  const bool src_exists = something_is_at(op.src);
  if (dst_exists && !src_exists) return true;
  return dst_exists && src_exists && renamed_to_capitals(op);
}

// Whether the change of a pending entry happened, by what is on disk now, once the empty files it
// put in place of names are gone. A cut-short move that left a complete second copy at its target
// loses that copy here, but only the copy it recorded making. A rename cut short between its two
// steps of a change of capitals is put back.
bool change_happened(sqlite::Connection& db, const PendingOp& op) {
  remove_placeholders(op.placeholders);
  if (op.kind == "rename" && op.dst) return rename_happened(db, op);
  const fs::path src = op.src;
  const bool dst_exists = op.dst && something_is_at(*op.dst);
  if (moves_a_file(op.kind)) {
    if (dst_exists && !something_is_at(src)) return true;
    if (dst_exists && is_made_copy(*op.dst, src, op.made_copy)) remove_copy(*op.dst);
    return false;
  }
  // A copy is written under a partial name and takes its own only when it is complete.
  if (op.kind == "copy") return dst_exists;
  if (op.kind == "recycle") return !something_is_at(src);
  if (op.kind == "newFolder") return is_folder(src);
  return false;
}

Result<void> settle_pending(sqlite::Connection& db, const PendingOp& op) {
  if (!change_happened(db, op)) {
    auto failed = db_execute(db, "UPDATE ops SET status = 'failed', message = ?2, waiting_for = NULL WHERE id = ?1",
                             {op.id, std::string(messages::kClosedBeforeFinished)});
    if (!failed) return std::unexpected(std::move(failed.error()));
    return {};
  }
  if (auto done = db_execute(db, "UPDATE ops SET status = 'done', waiting_for = NULL WHERE id = ?1", {op.id}); !done)
    return std::unexpected(std::move(done.error()));
  if (moves_a_file(op.kind))
    if (auto followed = index_relocate(db, op.src, *op.dst); !followed) return std::unexpected(std::move(followed.error()));
  return {};
}

// Whether a file is listed in its folder under exactly this name. On a drive that ignores
// capitals a look at a name is no proof: for a moment after a rename the system still finds the
// file by a spelling it had before.
bool listed_as(const fs::path& path) {
  auto exact = folder_has_exact_name(path.parent_path(), path.filename().native());
  return exact && *exact && is_file(path);
}

// Whether a moved, renamed or filed file went back: it is at undone_to, and its place after the
// change is empty, or answers only through a drive that ignores capitals with the file itself.
bool moved_back(const InterruptedUndo& undo) {
  if (!undo.undone_to || !listed_as(*undo.undone_to)) return false;
  return !undo.dst || !something_is_at(*undo.dst) || answers_through_capitals(*undo.dst, *undo.undone_to);
}

// Whether a recycled file came back: a file of the recorded size is where the restore was to put
// it (the empty file that held that name is gone by now).
bool restored(const InterruptedUndo& undo) {
  if (!undo.undone_to) return false;
  auto facts = facts_at(*undo.undone_to);
  return facts && !S_ISDIR(facts->st_mode) && (!undo.size || facts->st_size == *undo.size);
}

// Whether the undo's file step happened, by what is on disk now, for each kind's way back.
bool undo_happened(const InterruptedUndo& undo) {
  if (moves_a_file(undo.kind)) return moved_back(undo);
  if (undo.kind == "recycle") return restored(undo);
  if (undo.kind == "copy") return undo.dst && !something_is_at(*undo.dst);
  if (undo.kind == "newFolder") return !is_folder(undo.src);
  return false;
}

// The file of an undo of a change of capitals cut short between its two steps comes back to the
// name the entry says it has (the entry follows when that name is taken), so that it can be
// undone again; answers whether there was such a file.
Result<bool> put_back_waiting_undo(sqlite::Connection& db, const InterruptedUndo& undo) {
  if (!moves_a_file(undo.kind) || !undo.dst || !undo.undone_to) return false;
  const fs::path dst = *undo.dst;
  auto waiting = waiting_file(undo.hidden_path, dst, *undo.undone_to);
  if (!waiting) return false;
  auto back = put_back_waiting_file(db, undo.id, dst, *waiting);
  if (back && *back != dst)
    if (auto moved = db_execute(db, "UPDATE ops SET dst = ?2 WHERE id = ?1", {undo.id, path_text(*back)}); !moved)
      return std::unexpected(std::move(moved.error()));
  return true;
}

Result<void> mark_undone(sqlite::Connection& db, const InterruptedUndo& undo) {
  auto undone = db_execute(db,
                           "UPDATE ops SET status = 'undone', undone_at = ?2, undoing = 0, waiting_for = NULL WHERE id = ?1",
                           {undo.id, unix_now()});
  if (!undone) return std::unexpected(std::move(undone.error()));
  // A file back from the Recycle Bin has no rows to follow: the start-up scan indexes it.
  if (moves_a_file(undo.kind) && undo.dst && undo.undone_to)
    if (auto followed = index_relocate(db, *undo.dst, *undo.undone_to); !followed)
      return std::unexpected(std::move(followed.error()));
  if (undo.kind == "copy" && undo.dst)
    if (auto removed = index_remove(db, *undo.dst); !removed) return std::unexpected(std::move(removed.error()));
  return {};
}

// Answers whether the entry got its new status ("undone"). An undo that did not happen loses what
// it left in the way (the empty files that held names for it, a second copy it recorded making
// beside the file, the hidden name of a change of capitals) and its note, and stays done: the
// file is once under a visible name, where the entry says, and can be undone again.
Result<bool> settle_undo(sqlite::Connection& db, const InterruptedUndo& undo) {
  remove_placeholders(undo.placeholders);
  auto waiting = put_back_waiting_undo(db, undo);
  if (!waiting) return std::unexpected(std::move(waiting.error()));
  if (!*waiting && undo_happened(undo)) {
    if (auto marked = mark_undone(db, undo); !marked) return std::unexpected(std::move(marked.error()));
    return true;
  }
  if (!*waiting && moves_a_file(undo.kind) && undo.dst && undo.undone_to && is_file(*undo.dst) &&
      is_made_copy(*undo.undone_to, *undo.dst, undo.made_copy)) {
    log::target(kLogTarget).debug("start: a copy an Undo had made stays beside {}", *undo.dst);
    remove_copy(*undo.undone_to);
  }
  auto cleared = db_execute(db,
                            "UPDATE ops SET undoing = 0, undone_to = NULL, made_copy = NULL, placeholders = NULL, "
                            "hidden_path = NULL, waiting_for = NULL WHERE id = ?1",
                            {undo.id});
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  return false;
}

void add_folder_of(std::vector<fs::path>& folders, const std::string& path) {
  auto folder = fs::path(path).parent_path();
  if (!folder.empty()) folders.push_back(std::move(folder));
}

// Every path an entry names: where settling looks, so all of it must be in reach first.
template <class Entry>
std::vector<fs::path> named_paths(const Entry& entry) {
  std::vector<fs::path> paths{entry.src};
  for (const auto* path : {&entry.dst, &entry.made_copy, &entry.hidden_path})
    if (*path) paths.emplace_back(**path);
  if constexpr (requires { entry.undone_to; })
    if (entry.undone_to) paths.emplace_back(*entry.undone_to);
  for (const auto& placeholder : entry.placeholders) {
    paths.push_back(placeholder.at);
    paths.push_back(placeholder.from);
  }
  return paths;
}

// Whether an entry's drives and the folders its paths lie in can be reached. One that cannot is
// left exactly as it is, but for the note of what it waits for, which Activity shows: "nothing
// there" on a drive that is away says nothing of how far the change came.
template <class Entry>
Result<bool> in_reach(sqlite::Connection& db, const Entry& entry) {
  auto away = platform::out_of_reach(entry.reach.drives, named_paths(entry));
  if (!away) return true;
  const std::string waiting_for = path_text(*away);
  if (entry.reach.waiting_for != waiting_for)
    if (auto noted = db_execute(db, "UPDATE ops SET waiting_for = ?2 WHERE id = ?1", {entry.id, waiting_for}); !noted)
      return std::unexpected(std::move(noted.error()));
  log::target(kLogTarget).info("start: change {} waits for a drive or folder Kelbo cannot reach now", entry.id);
  log::target(kLogTarget).debug("start: change {} waits for {}", entry.id, waiting_for);
  return false;
}

// Deletes the partial copies that a copy cut short left in the folder.
void sweep_partial_copies(const fs::path& folder) {
  auto& log = log::target(kLogTarget);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return;
  std::vector<fs::path> copies;
  while (auto* entry = ::readdir(dir.get())) {
    if (!lossy_utf8(entry->d_name).starts_with(kPartialCopyPrefix)) continue;
    auto path = folder / entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
    copies.push_back(std::move(path));
  }
  for (auto& copy : copies) {
    if (!remove_copy(copy)) continue;
    log.info("start: removed a copy Kelbo was closed in the middle of");
    log.debug("start: the copy was {}", path_text(copy));
  }
}

// A Trash or a restore cut short can leave the trash's note of a recycled file (its info file)
// without the file it names; the trash passes over such notes, and settling removes them.
void drop_notes_of_nothing(platform::RecycleBin& bin, std::string_view kind, const fs::path& src) {
  if (kind != "recycle" || bin.drop_orphan_info(src) == 0) return;
  log::target(kLogTarget).info("start: removed a note of the Trash that named no file");
}

// What an exit left unsettled: pending entries and undos cut short.
struct Unsettled {
  std::vector<PendingOp> pending;
  std::vector<InterruptedUndo> undos;
};

// Reads the unsettled entries, all of them or only those that wait for a drive or folder.
Result<Unsettled> read_unsettled(sqlite::Connection& db, bool only_waiting) {
  const std::string_view only = only_waiting ? " AND waiting_for IS NOT NULL" : "";
  auto pending = read_rows<PendingOp>(
      db,
      fmt::format("SELECT id, kind, src, dst, made_copy, placeholders, hidden_path, {} FROM ops WHERE status = "
                  "'pending'{}",
                  kReachColumns, only),
      read_pending_op);
  if (!pending) return std::unexpected(std::move(pending.error()));
  // An undo under way is noted by `undoing`; older versions noted only undone_to, and only for moves.
  auto undos = read_rows<InterruptedUndo>(
      db,
      fmt::format("SELECT id, kind, src, dst, undone_to, made_copy, placeholders, hidden_path, size, {} FROM ops "
                  "WHERE status = 'done' AND (undoing = 1 OR undone_to IS NOT NULL){}",
                  kReachColumns, only),
      read_interrupted_undo);
  if (!undos) return std::unexpected(std::move(undos.error()));
  return Unsettled{std::move(*pending), std::move(*undos)};
}

// Brings each entry to the status that matches the disk, or notes what it waits for.
std::int64_t settle(sqlite::Connection& db, platform::RecycleBin& bin, const Unsettled& unsettled) {
  auto& log = log::target(kLogTarget);
  std::int64_t settled = 0;
  std::vector<fs::path> folders;

  for (const auto& op : unsettled.pending) {
    auto not_settled = [&](const AppError& error) {
      log.warn("start: change {} Kelbo was closed in the middle of could not be settled: {}", op.id, error.message);
    };
    auto reachable = in_reach(db, op);
    if (!reachable) {
      not_settled(reachable.error());
      continue;
    }
    if (!*reachable) continue;
    if (auto done = settle_pending(db, op))
      ++settled;
    else
      not_settled(done.error());
    drop_notes_of_nothing(bin, op.kind, op.src);
    if (op.dst) add_folder_of(folders, *op.dst);
  }

  for (const auto& undo : unsettled.undos) {
    auto not_settled = [&](const AppError& error) {
      log.warn("start: the Undo of change {} Kelbo was closed in the middle of could not be settled: {}", undo.id,
               error.message);
    };
    auto reachable = in_reach(db, undo);
    if (!reachable) {
      not_settled(reachable.error());
      continue;
    }
    if (!*reachable) continue;
    if (auto done = settle_undo(db, undo))
      settled += *done ? 1 : 0;
    else
      not_settled(done.error());
    drop_notes_of_nothing(bin, undo.kind, undo.src);
    if (undo.undone_to) add_folder_of(folders, *undo.undone_to);
  }

  std::ranges::sort(folders);
  folders.erase(std::ranges::unique(folders).begin(), folders.end());
  for (const auto& folder : folders) sweep_partial_copies(folder);

  if (settled > 0) log.info("start: settled {} changes Kelbo was closed in the middle of", settled);
  return settled;
}

}  // namespace

Result<std::int64_t> ops::start(sqlite::Connection& db, platform::RecycleBin& bin) {
  auto unsettled = read_unsettled(db, false);
  if (!unsettled) return std::unexpected(std::move(unsettled.error()));
  return settle(db, bin, *unsettled);
}

Result<std::int64_t> ops::settle_waiting(const AppState& state, platform::RecycleBin& bin) {
  Unsettled waiting;
  {
    auto db = lock_db(state);
    auto read = read_unsettled(*db, true);
    if (!read) return std::unexpected(std::move(read.error()));
    waiting = std::move(*read);
  }
  // The drives are looked at without the lock: one that still does not answer holds up this pass
  // alone, not every reader of the journal.
  auto away = [](const auto& entry) { return platform::out_of_reach(entry.reach.drives, named_paths(entry)).has_value(); };
  std::erase_if(waiting.pending, away);
  std::erase_if(waiting.undos, away);
  if (waiting.pending.empty() && waiting.undos.empty()) return 0;
  // Nothing else touches an entry that waits (Undo refuses it), so what was read still stands.
  auto db = lock_db(state);
  return settle(*db, bin, waiting);
}

}  // namespace kelbo
