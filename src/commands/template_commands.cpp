/*
 * Runs the template shelf's commands: the argument is read first, and the body then calls the
 * shelf function of the same name and writes its result as JSON. No lock is taken here; the shelf
 * functions get the whole state instead of an open connection, unlike the task functions.
 */
#include "commands/template_commands.hpp"

#include "ops/journal.hpp"
#include "state/state.hpp"
#include "templates/shelf.hpp"

namespace kelbo::commands {

Body list_templates(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    auto shelf = kelbo::list_templates(*state);
    if (!shelf) return std::unexpected(std::move(shelf.error()));
    // An empty shelf must answer [], and a default Json would be null.
    Json list = Json::array();
    for (const Template& entry : *shelf) list.push_back(template_to_json(entry));
    return list;
  };
}

Body add_template(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  return [state = require_state(context, args), path = std::move(path)]() -> Reply {
    auto added = kelbo::add_template(*state, path);
    if (!added) return std::unexpected(std::move(added.error()));
    return template_to_json(*added);
  };
}

Body remove_template(const CommandContext& context, Args& args) {
  auto id = args.integer("id");
  return [state = require_state(context, args), id]() -> Reply {
    auto removed = kelbo::remove_template(*state, id);
    if (!removed) return std::unexpected(std::move(removed.error()));
    return Json();
  };
}

// The body keeps its own copy of the context's opener, since it runs after this function has
// returned. The time is read when the copy is made, not when the request came in, so a request
// that waits past midnight gets the later time.
Body use_template(const CommandContext& context, Args& args) {
  auto id = args.integer("id");
  return [state = require_state(context, args), opener = context.opener, id]() -> Reply {
    auto copy = kelbo::use_template(*state, *opener, id, unix_now());
    if (!copy) return std::unexpected(std::move(copy.error()));
    return template_copy_to_json(*copy);
  };
}

}  // namespace kelbo::commands
