#pragma once
// Starting the program again, as the program now installed.
//
// When the package manager replaces the program while it runs, /proc/self/exe keeps opening the
// old, now deleted file (and reads "<path> (deleted)"); the path itself holds the new program.
// A restart after an update must run that path, or the old version comes back.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace kelbo::shell {

// The path of the program file that `exe_link` (a /proc/<pid>/exe link) was started from, as it
// is named now; empty when the link cannot be read.
std::string installed_program(const std::string& exe_link = "/proc/self/exe");

// Starts `path` with these arguments (the first is the program's name) and this environment.
std::expected<pid_t, std::string> start_program(const std::string& path, const std::vector<std::string>& args);

}  // namespace kelbo::shell
