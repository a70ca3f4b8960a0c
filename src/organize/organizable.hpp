#pragma once
// Which loose files the organiser and the clean-up report may suggest moving: not programs,
// scripts, shortcuts, settings files, web pages, archives, temporary files or unfinished downloads.

#include <string_view>

namespace kelbo {

// `ext` must already be lower-case (as file_ext gives it); it is compared byte for byte.
bool is_organizable(std::string_view name, std::string_view ext);

}  // namespace kelbo
