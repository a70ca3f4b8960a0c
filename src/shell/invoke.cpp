/*
 * Sends a call down one of two ways by its name, after turning away pages that are not local. A
 * refusal goes back through the call's own responder, and those by origin and by permission read
 * alike.
 */
#include "shell/invoke.hpp"

#include <fmt/format.h>

#include "shell/plugin_commands.hpp"

namespace kelbo::shell {

void route(const Router& router, Invocation call) {
  // Only the program's own pages may reach the back end at all.
  if (!call.local) {
    call.respond(commands::Answer::refusal(fmt::format("Command {} not allowed by ACL", call.command)));
    return;
  }
  if (call.command.starts_with("plugin:")) {
    if (!is_allowed(*router.capability, call.command, call.window_label, call.local)) {
      call.respond(commands::Answer::refusal(fmt::format("Command {} not allowed by ACL", call.command)));
      return;
    }
    run_plugin_command(router.context.app, *router.events, call.command, call.args, call.respond);
    return;
  }
  commands::Call command{std::move(call.command), std::move(call.args), std::move(call.respond)};
  // The call's fields were moved into command, so the refusal takes name and responder from there;
  // both must still be in place when invoke_handler answers false.
  if (!commands::invoke_handler(router.commands, router.context, command))
    command.respond(commands::Answer::refusal(fmt::format("Command {} not found", command.name)));
}

}  // namespace kelbo::shell
