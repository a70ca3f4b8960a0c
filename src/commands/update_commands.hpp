#pragma once
// The update commands: is a newer version out, and install it.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// UpdateInfo or null.
Body check_update(const CommandContext& context, Args& args);
// null once installed (the program then starts again) or after a test-mode dry run.
Body install_update(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
