#pragma once
// Moving files into folders as journalled changes: one file (`move_one`, also used by the filing
// thread and the organiser), and the page's two move commands on top of it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "ops/journal.hpp"
#include "ops/transfer.hpp"
#include "util/json.hpp"

namespace kelbo {

class AppState;

// Moves the file at `file` into `folder` (kind Move or AutoSort, automatic exactly for AutoSort),
// under the first free "(N)" name when its name is taken there; answers the file's final path.
// A file already in that folder is left alone and its path answered, with no journal entry.
// With a batch id, the folders the move had to create are recorded for the batch's undo.
// Takes the database lock for its journal and index steps only, never while the file moves.
Result<std::filesystem::path> move_one(const AppState& state, const std::string& file, const std::string& folder,
                                       OpKind kind, const std::optional<std::string>& batch);

// What a change of entry `entry` tells the journal before each step (the copy it made, the empty
// files that hold names for it, the hidden name of a change of capitals), each written under the
// database lock it takes for that.
StepNotes journal_notes(const AppState& state, std::int64_t entry);

// One failed item of a command that works through several files.
struct ItemFailure {
  std::string name;     // the file's name as the command reports it
  std::string message;  // the user sentence of its error
};

Json item_failures_to_json(const std::vector<ItemFailure>& failures);

struct MoveRequest {
  std::string path;
  std::string destination;
};

// What a command that moves several files did: each file moved, each failure, in request order.
struct MoveEachResult {
  std::optional<std::string> batch;  // only for two or more requests of which one was moved
  std::vector<std::string> moved;
  std::vector<ItemFailure> failed;
};

// {"batch", "moved", "failed"}.
Json move_each_result_to_json(const MoveEachResult& result);

// The failure of one item of a command that works through several files: the last name of its
// path as received (the whole path when it has none), and the error's sentence.
ItemFailure item_failure(const std::string& path, const AppError& error);

// The requests that move each of the files into one folder.
std::vector<MoveRequest> moves_into(const std::vector<std::string>& paths, const std::string& folder);

// Whether one of the moves copies its file to another drive (transfer_copies), for the
// dispatcher to choose where they run; looks at their paths only.
bool moves_copy(const std::vector<MoveRequest>& moves);

// Moves the files into one folder, one after another, under one batch id when there are two or
// more. A file that cannot be moved is logged and reported, and the others still go, so that the
// answer tells both what moved and what stayed.
MoveEachResult move_files(const AppState& state, const std::vector<std::string>& paths, const std::string& destination);

// Moves each file into its own folder; a failure is logged and reported, and the rest go on.
MoveEachResult move_each(const AppState& state, const std::vector<MoveRequest>& moves);

}  // namespace kelbo
