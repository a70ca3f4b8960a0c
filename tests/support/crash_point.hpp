#pragma once
// A program ended at a chosen system call, the way a crash or a kill -9 ends it in the middle of
// a change: strace's fault injection sends it SIGKILL on entering the nth call of that kind, so
// the call itself never runs. Needs strace and the right to trace a child: why_not() says which
// is missing.

#include <string>
#include <vector>

namespace kelbo::testing {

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

// kelbo-change-step, the one-change program the crash tests end, with its data folder and roots:
// the arguments of a change follow (see tests/tools/change_step.cpp).
std::vector<std::string> change_step(const std::string& data_folder, const std::string& documents,
                                     const std::string& other_root, std::vector<std::string> change);

}  // namespace kelbo::testing
