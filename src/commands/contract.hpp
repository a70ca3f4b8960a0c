#pragma once
// The back end as the page sees it: each command's name with the arguments its entry reads, in
// the order it reads them, and their JSON kinds; and each event with the keys of its payload.
// Written from the entries and the event table themselves, so it cannot drift from what the
// dispatcher accepts and the emitters send; the page's command layer and its listeners are tested
// against it (ui/src/frame/command-contract.json).

#include <span>

#include "commands/dispatcher.hpp"
#include "util/json.hpp"
#include "util/page_events.hpp"

namespace kelbo::commands {

// {"commands": [{"name", "args": [{"key", "kind"}]}], "events": [{"name", "payload"}]} in table
// order; a key that may be left out has "optional": true, an object (or a list of objects) has its
// own keys as "fields"; a payload is a list of keys as an argument's are, or null. Runs each entry
// on an empty argument object with nothing registered, which only reads the keys: no body is run.
Json command_contract(std::span<const Command> table, std::span<const PageEvent> events);

}  // namespace kelbo::commands
