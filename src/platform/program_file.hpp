#pragma once
// Whether a file is a program of this desktop that has no program extension: a compiled program
// (ELF) or a script ("#!") with an execute bit, such as an installer named "setup-tool". The
// execute bit alone says little: FAT and exFAT sticks mark every file executable. So the name
// must leave room for a program and the first bytes must be those of one.

#include <filesystem>
#include <string_view>

namespace kelbo::platform {

// True for a name without an extension or with one that names no document, picture, sound,
// video, archive or web page ("setup-tool", "install", "tool.x86_64", "run.py"); false for
// "report.docx" or "notes.txt", whatever their bytes.
bool name_may_be_program(std::string_view name);

// True for a regular file (a link is never followed) whose name may be a program, with an execute
// bit for anyone, whose first bytes are an ELF header or "#!". Only files that pass the name and
// the bit are opened, and only their first four bytes are read; any failure answers false.
bool is_program_file(const std::filesystem::path& path);

}  // namespace kelbo::platform
