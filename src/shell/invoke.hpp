#pragma once
// Where a call from the page goes: a shell command ("plugin:<area>|<command>") runs only when the
// page's permissions grant it to the calling window; any other name goes to the application's
// command dispatcher, and a name it does not know is answered "Command {} not found".

#include <span>
#include <string>

#include "commands/dispatcher.hpp"
#include "config/permissions.hpp"

namespace kelbo::shell {

class App;
class EventHub;

struct Invocation {
  std::string command;
  Json args;
  std::string window_label;  // the label of the calling page's window
  bool local = false;        // the calling page is one the program serves itself
  commands::Responder respond;
};

// Everything a call may reach.
struct Router {
  const MainWindowCapability* capability = nullptr;
  std::span<const commands::Command> commands;
  commands::CommandContext context;
  EventHub* events = nullptr;
};

void route(const Router& router, Invocation call);

}  // namespace kelbo::shell
