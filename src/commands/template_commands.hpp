#pragma once
// The template shelf's commands: list, add and remove entries, and make a dated copy of one.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// The shelf as [Template], by name.
Body list_templates(const CommandContext& context, Args& args);
// {path}: the Template of the entry.
Body add_template(const CommandContext& context, Args& args);
// {id}: null.
Body remove_template(const CommandContext& context, Args& args);
// {id}: the TemplateCopy of the new copy, which the opener was asked to open.
Body use_template(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
