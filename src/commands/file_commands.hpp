#pragma once
// Handing files to the desktop: copying them for a message, opening them, showing them in their
// folder, and opening School Files. None of them changes a file or takes the database lock.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// "paths": puts the files on the clipboard; answers null.
Body copy_files(const CommandContext& context, Args& args);

// "path": opens the file with its default program; answers null.
Body open_path(const CommandContext& context, Args& args);

// "path": shows the file selected in its folder; answers null.
Body reveal_path(const CommandContext& context, Args& args);

// No arguments: opens School Files, creating it first when needed; answers null.
Body open_school_files(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
