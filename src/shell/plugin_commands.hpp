#pragma once
// The shell's own commands that the page may be granted: the window's title-bar operations, event
// listening, and the native file and folder pickers. A granted command that the shell does not
// carry out on Linux answers "Command {} is not supported".

#include <string>

#include "commands/dispatcher.hpp"

namespace kelbo::shell {

class App;
class EventHub;

// `app` may be absent (no window then); `key` is "plugin:<area>|<command>".
void run_plugin_command(App* app, EventHub& events, const std::string& key, const Json& args,
                        const commands::Responder& respond);

}  // namespace kelbo::shell
