#pragma once
// A program ended at a chosen system call, the way a crash or a kill -9 ends it in the middle of
// a change: strace's fault injection sends it SIGKILL on entering the nth call of that kind, so
// the call itself never runs. Needs strace and the right to trace a child: why_not() says which
// is missing.

#include <string>
#include <string_view>
#include <vector>

namespace kelbo::testing {

// The mark kelbo-change-step makes just before its change: a look at this name, which is never
// there. The points of a change are counted from it.
inline constexpr std::string_view kChangeBeginsMark = "/kelbo-change-step: the change begins";

class CrashPoint {
 public:
  // Kills the program at the `nth` (from 1) call of the system call `syscall`, e.g. "renameat".
  CrashPoint(std::string syscall, int nth);

  bool ready() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }

  // Runs `command` (the program first) until it ends; true when the kill ended it, false when it
  // ended on its own before reaching that call.
  bool run_until_killed(const std::vector<std::string>& command) const;

 private:
  std::string syscall_;
  int nth_;
  std::string why_not_;
};

// One system call a program made, as strace -y shows it (each descriptor with its path); a
// point to end the program at is just before it.
struct SystemCall {
  std::string name;
  int nth = 0;  // from 1: the how-manyth call of `name` on the program's main thread since it started
  std::string line;
};

// Runs `command` (kelbo-change-step) once to the end under strace, and answers every call its main
// thread made after kChangeBeginsMark. Empty, with `why_not` set, when strace could not run it.
std::vector<SystemCall> calls_of_change(const std::vector<std::string>& command, std::string& why_not);

// The calls that can leave something different on disk when the program is killed just before
// them: each that makes, renames, links, removes, truncates, flushes or changes a file or folder,
// each open that may create one, and each write, but of a run of writes into one file only the
// first (a kill before any later one of them leaves the same: a partial copy, or a database
// transaction that never committed).
std::vector<SystemCall> kill_points(const std::vector<SystemCall>& calls);

// kelbo-change-step, the one-change program the crash tests end, with its data folder and roots:
// the arguments of a change follow (see tests/tools/change_step.cpp).
std::vector<std::string> change_step(const std::string& data_folder, const std::string& documents,
                                     const std::string& other_root, std::vector<std::string> change);

}  // namespace kelbo::testing
