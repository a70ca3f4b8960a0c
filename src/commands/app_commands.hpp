#pragma once
// The shell's own commands: restart, the page's log lines, and (with the shared state) the
// index progress, the built-in subject rules and the start-up summary.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// Ends the event loop; the program then starts again without the paths it was asked to file.
Body restart_app(const CommandContext& context, Args& args);

// One of the page's own lines, "renderer: {message}" at error, warn or info level, on one line.
Body renderer_log(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
