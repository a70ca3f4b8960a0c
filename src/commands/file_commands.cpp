#include "commands/file_commands.hpp"

#include "clipboard/clipboard.hpp"
#include "ops/open_files.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

Reply null_reply(Result<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Json();
}

}  // namespace

Body copy_files(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), clipboard = context.clipboard, paths = args.texts("paths")]() -> Reply {
    return null_reply(kelbo::copy_files(state->roots, paths, *clipboard));
  };
}

Body open_path(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), opener = context.opener, path = args.text("path")]() -> Reply {
    return null_reply(kelbo::open_path(state->roots, path, *opener));
  };
}

Body reveal_path(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), opener = context.opener, path = args.text("path")]() -> Reply {
    return null_reply(kelbo::reveal_path(state->roots, path, *opener));
  };
}

Body open_school_files(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), opener = context.opener]() -> Reply {
    return null_reply(kelbo::open_school_files(state->roots, *opener));
  };
}

}  // namespace kelbo::commands
