#pragma once
// The page's file changes: moving files, renaming one, making a folder, undoing changes, and the
// list of folders offered as move targets. Every change goes through the journal.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// "paths", "destination": moves the files into the folder; answers {batch, moved, failed} and
// never fails as a whole: one file that stays does not keep the others.
Body move_files(const CommandContext& context, Args& args);

// "moves" ([{path, destination}]): moves each file into its own folder; answers
// {batch, moved, failed} and never fails as a whole.
Body move_each(const CommandContext& context, Args& args);

// "path", "newStem", "pickFree": gives the file a new name in its folder; answers its new path.
Body rename_file(const CommandContext& context, Args& args);

// "parent", "name": makes a new folder; answers its path.
Body create_folder(const CommandContext& context, Args& args);

// "id": undoes one completed change; answers null.
Body undo(const CommandContext& context, Args& args);

// "batch": undoes every completed change of the batch; answers {undone, failed}.
Body undo_batch(const CommandContext& context, Args& args);

// No arguments: the folders offered as move targets, [{path, label, recent}].
Body list_destinations(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
