#pragma once
// Other programs that the benchmarks run beside Kelbo's own code (pdftotext, recollq).

#include <string>
#include <string_view>
#include <vector>

namespace kelbo::bench {

// Runs the program (looked up on PATH) with its output thrown away; true when it exited with 0.
bool run_quietly(std::vector<std::string> args);

// True when a program of that name is on PATH.
bool on_path(std::string_view name);

}  // namespace kelbo::bench
