#pragma once
// The ops folder holds every change the program makes to the user's files (moves, renames,
// recycling, new folders, undo and restore), each written to the journal first, and opening files
// through the desktop's opener.
//
// The journal of every change the program makes to the user's files (the table `ops`): each change
// is written as a pending entry before the file system is touched and closed as done or failed
// afterwards, so that a change cut short by an exit can be settled at the next start. Functions that
// take the connection expect the caller to hold the database lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "util/json.hpp"

namespace kelbo {

// The kinds begin_op writes. A template copy is journalled by the template shelf itself as "copy".
enum class OpKind { AutoSort, Move, Rename, NewFolder, Recycle };

// "autoSort", "move", "rename", "newFolder", "recycle".
std::string_view op_kind_text(OpKind kind);

// One journal entry. Kind and status are carried as stored, unchecked. The statuses: "pending"
// (written before the file system is touched), "done", "failed" (with the message), "undone".
struct Op {
  std::int64_t id = 0;
  std::string kind;
  std::string src;
  std::optional<std::string> dst;
  std::string status;
  std::optional<std::string> message;
  bool automatic = false;
  std::int64_t created_at = 0;
  std::optional<std::string> batch;
  bool stamp_lost = false;
  // The drive (its mount point) or folder that settling after an exit waits for, to see how far
  // the change came; none for an entry that is settled.
  std::optional<std::string> waiting_for;
};

// Every query that reads whole entries selects exactly these columns, in this order.
inline constexpr std::string_view kOpColumns =
    "id, kind, src, dst, status, message, automatic, created_at, batch, stamp_lost, waiting_for";

// The page's form: all eleven members in order, null for what is absent.
Json op_to_json(const Op& op);
Json ops_to_json(std::span<const Op> ops);

// The journal's clock: the current time in whole Unix seconds.
std::int64_t unix_now();

// "{prefix}-{Unix milliseconds}-{counter}", the counter shared by the whole process and starting at 0.
std::string new_batch_id(std::string_view prefix);

// The wanted path when nothing is there, else "stem (2).ext", "(3)" ... up to 9999, else the name
// numbered with the current Unix seconds, unchecked. Only looks at the file system.
std::filesystem::path free_name(const std::filesystem::path& wanted);

// Writes a pending entry; answers its id.
Result<std::int64_t> begin_op(sqlite::Connection& db, OpKind kind, const std::filesystem::path& src,
                              const std::optional<std::filesystem::path>& dst, bool automatic,
                              const std::optional<std::string>& batch);

// The `drives` column's text for an entry that names `paths`: a JSON list of their drives.
std::string drives_text(std::span<const std::filesystem::path> paths);

// The drives of the `drives` column; an unreadable text holds none.
std::vector<std::filesystem::path> drives_from_text(const std::optional<std::string>& text);

// Adds the drives of `paths` to entry `id`'s list, each once. Failures are logged: an entry
// without them is settled by what the disk shows.
void record_drives(sqlite::Connection& db, std::int64_t id, std::span<const std::filesystem::path> paths);

// Closes an entry: done with the final path, or failed with the error's sentence (dst stays as begun).
Result<void> finish_op(sqlite::Connection& db, std::int64_t id, const Result<std::filesystem::path>& outcome);

// Records that a move (or its undo) of entry `id` made the complete copy `copy`, about to take
// the target's name, so that settling can remove a second copy an exit left behind. Failures are
// logged: without the record a leftover copy is kept, never a file removed.
void record_made_copy(sqlite::Connection& db, std::int64_t id, const std::filesystem::path& copy);

// An empty file a change put where a name had to be held for it (a drive that can neither rename
// without replacing nor hard-link, FAT and exFAT): `at` is its path, `from` the file that was to
// take its place. While `from` is still there, an empty file at `at` is that placeholder.
struct Placeholder {
  std::filesystem::path at;
  std::filesystem::path from;
};

// Told of each placeholder just before it is made.
using PlaceholderNote = std::function<void(const Placeholder&)>;

// Adds a placeholder to entry `id` before it is made, so that settling after an exit can remove
// it again. Failures are logged: without the record a leftover placeholder is kept, never a file
// removed.
void record_placeholder(sqlite::Connection& db, std::int64_t id, const Placeholder& placeholder);

// The placeholders of the `placeholders` column; an unreadable text holds none.
std::vector<Placeholder> placeholders_from_text(const std::optional<std::string>& text);

// Records the hidden name the file of entry `id` is about to wait under between the two steps of
// a change of capitals, so that settling after an exit brings that very file back into sight.
// Failures are logged: settling then looks for the file by the hidden names such a change takes.
void record_hidden_path(sqlite::Connection& db, std::int64_t id, const std::filesystem::path& hidden);

// What a change (or its undo) tells the journal just before a file step that settling after an
// exit must know of, so that the entry says it before the step is taken.
struct StepNotes {
  // A complete temporary copy, about to take the target's name.
  std::function<void(const std::filesystem::path& copy)> copy_made;
  // An empty file about to hold a name for the rename that follows (FAT, exFAT).
  PlaceholderNote placeholder;
  // The hidden name a file is about to wait under between the two steps of a change of capitals.
  std::function<void(const std::filesystem::path& hidden)> hidden;
};

// Notes that write into entry `id` on `db`, whose lock the caller holds throughout the change.
StepNotes notes_in(sqlite::Connection& db, std::int64_t id);

// Marks a done move whose file arrived without its download stamp.
Result<void> mark_stamp_lost(sqlite::Connection& db, std::int64_t id, const std::filesystem::path& final_path);

// The entry, or none when there is no such id.
Result<std::optional<Op>> load_op(sqlite::Connection& db, std::int64_t id);

// The current row of a query that selects kOpColumns.
sqlite::SqlResult<Op> op_from_row(const sqlite::Statement& row);

// Every row of a prepared, bound query that selects kOpColumns, in row order.
sqlite::SqlResult<std::vector<Op>> collect_ops(sqlite::Statement& query);

// Adds the folders a batch's moves created to its stored list (each text once). Failures are
// logged, never answered: the move that called it has already happened.
void save_batch_folders(sqlite::Connection& db, std::string_view batch,
                        std::span<const std::filesystem::path> folders);

// The settings key of a batch's folder list: "batch_folders:" and the batch id.
std::string batch_folders_key(std::string_view batch);

// The folders a batch's moves created, in the order first recorded; empty when none.
Result<std::vector<std::string>> load_batch_folders(sqlite::Connection& db, std::string_view batch);

}  // namespace kelbo
