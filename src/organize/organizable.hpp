#pragma once
// Which loose files the organiser and the clean-up report may suggest moving: none of the
// table of left_in_place (text/file_kind.hpp: shortcuts, installers and archives, scripts, web
// pages, temporary files and unfinished downloads). A program without a program extension (an
// installer named "setup-tool") is told by the program fact the caller read
// (platform::is_program_file, or the index row's).

#include <string_view>

namespace kelbo {

// `ext` must already be lower-case (as file_ext gives it); it is compared byte for byte.
bool is_organizable(std::string_view name, std::string_view ext, bool program);

}  // namespace kelbo
