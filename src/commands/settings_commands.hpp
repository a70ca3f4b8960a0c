#pragma once
// Reading and changing the user's preferences; a saved change applies start at login. The
// folder lists change only through their own two commands.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// The stored Settings record.
Body get_settings(const CommandContext& context, Args& args);

// Stores a whole record read strictly from the argument "settings" (a key left out takes its
// default; one value of a wrong type refuses the whole argument). The folder lists always stay
// as stored: they change only through the folder commands. Answers the record as saved.
Body set_settings(const CommandContext& context, Args& args);

// {path}: adds a folder to look in from the next start; answers the record as saved.
Body add_folder(const CommandContext& context, Args& args);

// {path}: takes a folder out of the folders to look in from the next start; answers the record.
Body remove_folder(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
