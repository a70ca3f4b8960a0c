/*
 * Turns each of the page's file-change requests into a Body: the arguments are read at once, and
 * the work waits in a function that owns copies of what it needs. That function calls the
 * operation of the same name in the outer namespace, hence the kelbo:: prefix, and turns its
 * result into JSON or passes its error on. The moves and the undos give the Body a second function
 * as well, which answers from the same captured values which copies the request involves.
 */
#include "commands/ops_commands.hpp"

#include "ops/destinations.hpp"
#include "ops/moves.hpp"
#include "ops/new_folder.hpp"
#include "ops/rename.hpp"
#include "ops/undo.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

// One move the page asks for; other keys are passed over.
MoveRequest read_move_request(RecordReader& in) {
  MoveRequest request;
  request.path = in.text("path");
  request.destination = in.text("destination");
  return request;
}

// Shared ending of rename_file and create_folder: the text, a path, becomes a JSON string, and an
// error goes to the page unchanged.
Reply text_reply(Result<std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return Json(std::move(*text));
}

}  // namespace

// There is no error branch because files that could not be moved are part of the result itself.
// The paths and destination are copied into both functions, so neither depends on the other having
// run. The second one first pairs the paths with the folder: "a" and "b" into "D" become the
// requests a to D and b to D, the form that move_each gets straight from the page.
Body move_files(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  auto paths = args.texts("paths");
  auto destination = args.text("destination");
  return {[state, paths, destination]() -> Reply {
            return move_each_result_to_json(kelbo::move_files(*state, paths, destination));
          },
          [paths, destination] { return moves_copy(moves_into(paths, destination)); }};
}

Body move_each(const CommandContext& context, Args& args) {
  auto moves = args.records("moves", read_move_request);
  return {[state = require_state(context, args), moves]() -> Reply {
            return move_each_result_to_json(kelbo::move_each(*state, moves));
          },
          [moves] { return moves_copy(moves); }};
}

Body rename_file(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), path = args.text("path"), new_stem = args.text("newStem"),
          pick_free = args.boolean("pickFree")]() -> Reply {
    return text_reply(kelbo::rename_file(*state, path, new_stem, pick_free));
  };
}

Body create_folder(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), parent = args.text("parent"), name = args.text("name")]() -> Reply {
    return text_reply(kelbo::create_folder(*state, parent, name));
  };
}

Body list_destinations(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    auto destinations = kelbo::list_destinations(*state);
    if (!destinations) return std::unexpected(std::move(destinations.error()));
    return destinations_to_json(*destinations);
  };
}

// The request holds only an id, not paths, so the second function needs the state too, unlike
// those of the moves.
Body undo(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  auto id = args.integer("id");
  return {[state, bin = context.recycle_bin, id]() -> Reply {
            auto undone = kelbo::undo(*state, *bin, id);
            if (!undone) return std::unexpected(std::move(undone.error()));
            return Json();
          },
          [state, id] { return undo_copies(*state, id); }};
}

// An error here means that the batch as a whole could not be handled; changes that merely failed
// to undo are listed in the result.
Body undo_batch(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  auto batch = args.text("batch");
  return {[state, bin = context.recycle_bin, batch]() -> Reply {
            auto result = kelbo::undo_batch(*state, *bin, batch);
            if (!result) return std::unexpected(std::move(result.error()));
            return undo_batch_result_to_json(*result);
          },
          [state, batch] { return undo_batch_copies(*state, batch); }};
}

}  // namespace kelbo::commands
