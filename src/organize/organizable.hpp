#pragma once
// Which loose files the organiser and the clean-up report may suggest moving: not programs,
// scripts, shortcuts, settings files, web pages, archives, temporary files or unfinished downloads.
// Programs are told by their extension or, for one without a program extension (an installer
// named "setup-tool"), by the program fact the caller read (platform::is_program_file, or the
// index row's).

#include <string_view>

namespace kelbo {

// `ext` must already be lower-case (as file_ext gives it); it is compared byte for byte.
bool is_organizable(std::string_view name, std::string_view ext, bool program);

}  // namespace kelbo
