#pragma once
// The commands of the file changes: sending files to the Recycle Bin and the list of changes,
// which go through the journal; and handing files to the desktop (copying them for a message,
// opening them, showing them in their folder, opening School Files), which change no file and
// take no database lock.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// "paths": sends the files to the Recycle Bin; answers {entries, failed}: the journal entries of
// the files it tried, and the files that failed before an entry could be written.
Body recycle_files(const CommandContext& context, Args& args);

// No arguments: answers the journal entries of the newest actions.
Body list_activity(const CommandContext& context, Args& args);

// "paths": puts the files on the clipboard; answers null.
Body copy_files(const CommandContext& context, Args& args);

// "path": opens the file with its default program; answers null.
Body open_path(const CommandContext& context, Args& args);

// "path": shows the file selected in its folder; answers null.
Body reveal_path(const CommandContext& context, Args& args);

// No arguments: opens School Files, creating it first when needed; answers null.
Body open_school_files(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
