#pragma once
// Other programs that the benchmarks run beside Kelbo's own code (pdftotext, find, recollindex, recollq).

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo::bench {

// How a run of another program went.
struct Finished {
  bool ok = false;        // exited with 0
  double seconds = 0;     // wall time from the start to the exit
  double peak_mib = 0;    // its peak resident memory (its own children not counted)
};

// Starts a program (looked up on PATH unless the name holds a slash) with its output thrown away
// and the given environment; its process id, or nothing when it did not start.
std::optional<pid_t> start_silenced(std::vector<std::string> args, std::vector<std::string> environment);

// This process's own environment, to hand to start_silenced unchanged or with lines added.
std::vector<std::string> own_environment();

// Runs the program (looked up on PATH) with its output thrown away.
Finished run_timed(std::vector<std::string> args);

// The same, when only whether it exited with 0 matters.
bool run_quietly(std::vector<std::string> args);

// True when a program of that name is on PATH.
bool on_path(std::string_view name);

// The lines of a recoll.conf that keep recollindex at this process's priority. By default it
// lowers its own (nice 19, idle disk class), so that on a busy machine it hardly runs while what
// it is compared with does: a peer index of 100,000 files then takes hours.
std::string recoll_priority_settings();

}  // namespace kelbo::bench
