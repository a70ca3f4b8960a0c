#include "commands/file_commands.hpp"

#include "clipboard/clipboard.hpp"
#include "ops/activity.hpp"
#include "ops/recycle.hpp"
#include "ops/open_files.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

Reply null_reply(Result<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Json();
}

Reply ops_reply(Result<std::vector<Op>> ops) {
  if (!ops) return std::unexpected(std::move(ops.error()));
  return ops_to_json(*ops);
}

}  // namespace

Body recycle_files(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), bin = context.recycle_bin, paths = args.texts("paths")]() -> Reply {
    return ops_reply(recycle(*state, *bin, paths));
  };
}

Body list_activity(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply { return ops_reply(kelbo::list_activity(*state)); };
}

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
