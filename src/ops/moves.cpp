/*
 * Moves files so that each change is journalled before the disk is touched and the index follows
 * afterwards. move_one does the work: it checks both paths against the roots, picks a free name,
 * begins an entry, transfers the file, then closes the entry and updates the index. The database
 * lock is released while the transfer runs, because the notes handed to it take that lock
 * themselves. The page's commands become lists of requests for move_all, which reports a failure
 * and goes on with the next.
 */
#include "ops/moves.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "error/messages.hpp"
#include "index/download_origin.hpp"
#include "index/index_files.hpp"
#include "index/index_moves.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/rename.hpp"
#include "ops/transfer.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

bool something_is_at(const fs::path& path) {
  // Follows symbolic links, and any stat error counts as absence, so a link whose target is gone
  // reads as nothing there.
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0;
}

// The destination folder and each missing folder above it, deepest first, up to the first that exists.
std::vector<fs::path> missing_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  // With only /a present, /a/b/c gives /a/b/c, then /a/b. The has_relative_path test ends the walk
  // at "/", which is its own parent.
  for (fs::path at = folder; !something_is_at(at) && at.has_relative_path(); at = at.parent_path())
    missing.push_back(at);
  return missing;
}

// The name a failed item is reported by: the last name of the path as received, else the whole path.
std::string item_name(const std::string& path) {
  auto name = last_component(path);
  return lossy_utf8(name.empty() || name == ".." ? std::string_view(path) : name);
}

std::optional<std::string> batch_for(std::size_t files) {
  if (files < 2) return std::nullopt;
  return new_batch_id("move");
}

// Every request in turn under one batch id (for two or more), a failure logged under the
// command's name and reported, the batch id dropped when nothing moved.
MoveEachResult move_all(const AppState& state, const std::vector<MoveRequest>& moves, std::string_view command) {
  // The id is made before the first move because every entry of the batch has to carry it.
  MoveEachResult result{batch_for(moves.size()), {}, {}};
  for (const auto& request : moves) {
    auto final_path = move_one(state, request.path, request.destination, OpKind::Move, result.batch);
    if (final_path) {
      result.moved.push_back(path_text(*final_path));
      continue;
    }
    log::target("kelbo_lib::commands")
        .warn("{}: {} stays ({})", command, kind_phrase(request.path), final_path.error().message);
    result.failed.push_back(item_failure(request.path, final_path.error()));
  }
  // With three requests and one moved the id stays. A file already in its folder counts as moved
  // here, although it has no journal entry.
  if (result.moved.empty()) result.batch.reset();
  return result;
}

}  // namespace

StepNotes journal_notes(const AppState& state, std::int64_t entry) {
  // The order follows the members of StepNotes: copy, placeholder, hidden name. The notes hold
  // `state` by reference and must not outlive it.
  return {[&state, entry](const fs::path& copy) {
            auto db = lock_db(state);
            record_made_copy(*db, entry, copy);
          },
          [&state, entry](const Placeholder& placeholder) {
            auto db = lock_db(state);
            record_placeholder(*db, entry, placeholder);
          },
          [&state, entry](const fs::path& hidden) {
            auto db = lock_db(state);
            record_hidden_path(*db, entry, hidden);
          }};
}

Result<fs::path> move_one(const AppState& state, const std::string& file, const std::string& folder, OpKind kind,
                          const std::optional<std::string>& batch) {
  auto src_text = require_inside_roots(state.roots, file);
  if (!src_text) return std::unexpected(std::move(src_text.error()));
  auto folder_text = require_inside_roots(state.roots, folder);
  if (!folder_text) return std::unexpected(std::move(folder_text.error()));
  const fs::path src = *src_text;
  const fs::path destination = *folder_text;

  struct stat facts {};
  // A folder is refused with the same error as a missing file.
  if (::stat(src.c_str(), &facts) != 0 || S_ISDIR(facts.st_mode))
    return std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, path_text(src)));
  const fs::path target = destination / src.filename();
  // Must come before free_name, which would find the file itself at the target and turn a.pdf into
  // "a (2).pdf" in the same folder.
  if (target == src) return src;
  const fs::path final_path = free_name(target);
  // Listed before the transfer, since folders made by then would no longer count as missing.
  const auto missing = missing_folders(destination);
  // A folder the move makes gets the name rules of a new folder (no newline, no leading period...).
  for (const auto& made : missing)
    if (auto named = check_name(path_text(made.filename())); !named)
      return std::unexpected(std::move(named.error()).with_path(path_text(made)));
  const auto created = batch ? missing : std::vector<fs::path>{};

  std::int64_t entry = 0;
  {
    // The inner scope gives the lock back before the transfer. If the entry cannot be written, the
    // file is not touched.
    auto db = lock_db(state);
    auto begun = begin_op(*db, kind, src, final_path, kind == OpKind::AutoSort, batch);
    if (!begun) return std::unexpected(std::move(begun.error()));
    entry = *begun;
  }

  // Read now because the source is gone after a move. The stamp counts as lost only if the source
  // had one and the arrived file has none.
  const bool stamped = read_download_origin(src).has_value();
  auto moved = transfer(src, final_path, journal_notes(state, entry));
  const bool stamp_lost = moved && stamped && !read_download_origin(final_path);

  bool row_moved = false;
  {
    auto db = lock_db(state);
    Result<fs::path> outcome = final_path;
    if (!moved) outcome = std::unexpected(moved.error());
    // The entry is closed before the transfer's own error is returned, so that a failed move does
    // not stay pending.
    if (auto closed = finish_op(*db, entry, outcome); !closed) return std::unexpected(std::move(closed.error()));
    if (!moved) return std::unexpected(std::move(moved.error()));
    if (batch) save_batch_folders(*db, *batch, created);
    if (stamp_lost)
      if (auto marked = mark_stamp_lost(*db, entry, final_path); !marked) return std::unexpected(std::move(marked.error()));
    auto relocated = index_relocate(*db, src, final_path);
    if (!relocated) return std::unexpected(std::move(relocated.error()));
    row_moved = *relocated;
  }
  // When no row was relocated, the file is indexed afresh. This waits until the lock's scope has
  // ended, as index_path is given the state and not the held connection.
  if (!row_moved)
    if (auto indexed = index_path(state, final_path); !indexed) return std::unexpected(std::move(indexed.error()));
  return final_path;
}

Json item_failures_to_json(const std::vector<ItemFailure>& failures) {
  // Starting from an array makes an empty list come out as [] and not null.
  auto list = Json::array();
  for (const auto& f : failures) list.push_back(Json{{"name", f.name}, {"message", f.message}});
  return list;
}

Json move_each_result_to_json(const MoveEachResult& result) {
  return Json{{"batch", result.batch ? Json(*result.batch) : Json(nullptr)},
              {"moved", result.moved},
              {"failed", item_failures_to_json(result.failed)}};
}

ItemFailure item_failure(const std::string& path, const AppError& error) { return {item_name(path), error.message}; }

std::vector<MoveRequest> moves_into(const std::vector<std::string>& paths, const std::string& folder) {
  std::vector<MoveRequest> moves;
  // Order and duplicates are kept: for a path named twice, the second request finds the file gone
  // once the first has moved it.
  for (const auto& path : paths) moves.push_back({path, folder});
  return moves;
}

bool moves_copy(const std::vector<MoveRequest>& moves) {
  // Judged by the wanted name, before any "(2)" is added, and by the paths as received, without
  // the roots check. An empty list answers false.
  return std::ranges::any_of(moves, [](const MoveRequest& move) {
    const fs::path file = move.path;
    return transfer_copies(file, fs::path(move.destination) / file.filename());
  });
}

MoveEachResult move_files(const AppState& state, const std::vector<std::string>& paths, const std::string& destination) {
  return move_all(state, moves_into(paths, destination), "move_files");
}

MoveEachResult move_each(const AppState& state, const std::vector<MoveRequest>& moves) {
  return move_all(state, moves, "move_each");
}

}  // namespace kelbo
