#pragma once
// The commands of filing and organising: the School Files tree, the clean-up report and the
// organiser's plan and run.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// No arguments -> SortedTree of the School Files folder.
Body sorted_tree(const CommandContext& context, Args& args);

// No arguments -> CleanupReport.
Body cleanup_report(const CommandContext& context, Args& args);

// No arguments -> OrganizePlan of the Desktop and Downloads.
Body organize_plan(const CommandContext& context, Args& args);

// "paths" (strings: the planned files to move) -> OrganizeResult.
Body organize_run(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
