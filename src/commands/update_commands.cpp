/*
 * Both commands hand the context's updater and freshly read test variables to the update
 * functions; only the check needs the state.
 */
#include "commands/update_commands.hpp"

#include "ops/journal.hpp"
#include "update/update.hpp"

namespace kelbo::commands {

Body check_update(const CommandContext& context, Args& args) {
  return [state = require_state(context, args), setup = context.updater]() -> Reply {
    auto found = update::check_update(*state, setup.get(), update::read_test_variables(), unix_now());
    if (!found) return std::unexpected(std::move(found.error()));
    // The result has two layers: an error was returned above, and an empty optional means no newer
    // version, answered as null.
    return *found ? update::update_info_to_json(**found) : Json();
  };
}

Body install_update(const CommandContext& context, Args&) {
  return [setup = context.updater]() -> Reply {
    auto installed = update::install_update(setup.get(), update::read_test_variables());
    if (!installed) return std::unexpected(std::move(installed.error()));
    return Json();
  };
}

}  // namespace kelbo::commands
