/*
 * Connects the page's file commands to the functions that recycle, list, copy, open and reveal
 * files. The entries check that the state and the desktop service they use are present, and the
 * returned bodies call the function of the same name in the outer namespace and turn its result
 * into JSON. Errors pass through unchanged for the dispatcher to report.
 */
#include "commands/file_commands.hpp"

#include <fmt/format.h>

#include "clipboard/clipboard.hpp"
#include "ops/activity.hpp"
#include "ops/open_files.hpp"
#include "ops/recycle.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

// For commands with nothing to tell: success becomes JSON null, and an error is moved on as it is.
Reply null_reply(Result<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Json();
}

Reply ops_reply(Result<std::vector<Op>> ops) {
  if (!ops) return std::unexpected(std::move(ops.error()));
  return ops_to_json(*ops);
}

// A desktop service the shell hands in; a call made without one is refused, so no body runs on nothing.
template <class Service>
Service* require_service(Service* service, const char* what, Args& args) {
  // Returns the null pointer after refusing, so the entry can still read its other arguments and
  // build a body that is then dropped.
  if (!service) args.refuse_call(fmt::format("Command {} needs {}, which is not ready", args.command(), what));
  return service;
}

}  // namespace

Body recycle_files(const CommandContext& context, Args& args) {
  // The bin needs no require_service check, as CommandContext sets it to the desktop's own from
  // the start.
  return [state = require_state(context, args), bin = context.recycle_bin, paths = args.texts("paths")]() -> Reply {
    auto result = recycle(*state, *bin, paths);
    if (!result) return std::unexpected(std::move(result.error()));
    return recycle_result_to_json(*result);
  };
}

Body list_activity(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply { return ops_reply(kelbo::list_activity(*state)); };
}

Body copy_files(const CommandContext& context, Args& args) {
  // The state is asked for before the clipboard, and only the first refusal is kept: when both are
  // absent, the page is told about the state.
  auto state = require_state(context, args);
  FileClipboard* clipboard = require_service(context.clipboard, "the desktop's clipboard", args);
  return [state, clipboard, paths = args.texts("paths")]() -> Reply {
    // The kelbo:: prefix is needed: a bare copy_files would name the entry itself. The captured
    // state keeps the roots alive while the body runs.
    return null_reply(kelbo::copy_files(state->roots, paths, *clipboard));
  };
}

Body open_path(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  Opener* opener = require_service(context.opener, "the desktop's opener", args);
  return [state, opener, path = args.text("path")]() -> Reply {
    return null_reply(kelbo::open_path(state->roots, path, *opener));
  };
}

Body reveal_path(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  Opener* opener = require_service(context.opener, "the desktop's opener", args);
  return [state, opener, path = args.text("path")]() -> Reply {
    return null_reply(kelbo::reveal_path(state->roots, path, *opener));
  };
}

Body open_school_files(const CommandContext& context, Args& args) {
  auto state = require_state(context, args);
  Opener* opener = require_service(context.opener, "the desktop's opener", args);
  return [state, opener]() -> Reply {
    return null_reply(kelbo::open_school_files(state->roots, *opener));
  };
}

}  // namespace kelbo::commands
