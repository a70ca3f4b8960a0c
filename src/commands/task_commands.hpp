#pragma once
// The commands of the to-do list. Each body holds the database lock from its first statement to
// its reply; those that need the school quarters read the settings first, under an earlier hold.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// No arguments: answers the listed tasks.
Body list_tasks(const CommandContext& context, Args& args);
// "title", "due" (text or null): answers the new task.
Body add_task(const CommandContext& context, Args& args);
// "id", "title", "due" (text or null), "repeat": answers the task as stored.
Body update_task(const CommandContext& context, Args& args);
// "id": answers {task, next, noNextQuarter}.
Body complete_task(const CommandContext& context, Args& args);
// "id": answers null.
Body reopen_task(const CommandContext& context, Args& args);
Body delete_task(const CommandContext& context, Args& args);
Body restore_task(const CommandContext& context, Args& args);
// "id", "path": answers the task with its files.
Body attach_file(const CommandContext& context, Args& args);
Body detach_file(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
