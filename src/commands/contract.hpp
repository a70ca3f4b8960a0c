#pragma once
// The command table as the page sees it: each command's name with the arguments its entry reads,
// in the order it reads them, and their JSON kinds. Written from the entries themselves, so it
// cannot drift from what the dispatcher accepts; the page's command layer is tested against it
// (ui/src/frame/command-contract.json).

#include <span>

#include "commands/dispatcher.hpp"
#include "util/json.hpp"

namespace kelbo::commands {

// {"commands": [{"name", "args": [{"key", "kind"}]}]} in table order; a key that may be left out
// has "optional": true, an object (or a list of objects) has its own keys as "fields". Runs each
// entry on an empty argument object with nothing registered, which only reads the keys: no body
// is run.
Json command_contract(std::span<const Command> table);

}  // namespace kelbo::commands
