#include "support/crash_point.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kelbo::testing {
namespace {

// Runs a command line with its output discarded; the wait status, or -1 when it could not start.
int run(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::dup2(quiet, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

}  // namespace

CrashPoint::CrashPoint(std::string syscall, int nth) : syscall_(std::move(syscall)), nth_(nth) {
  const int traced = run({"strace", "-f", "-qq", "-o", "/dev/null", "true"});
  if (traced < 0 || !WIFEXITED(traced) || WEXITSTATUS(traced) != 0)
    why_not_ = "strace is not installed or may not trace a child here";
}

bool CrashPoint::run_until_killed(const std::vector<std::string>& command) const {
  std::vector<std::string> traced = {
      "strace", "-f", "-qq", "-o", "/dev/null",
      "-e", "inject=" + syscall_ + ":signal=SIGKILL:when=" + std::to_string(nth_)};
  traced.insert(traced.end(), command.begin(), command.end());
  const int status = run(traced);
  // strace ends with the signal that ended the program it traced.
  return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> change_step(const std::string& data_folder, const std::string& documents,
                                     const std::string& other_root, std::vector<std::string> change) {
  std::vector<std::string> command = {KELBO_CHANGE_STEP_PROGRAM, data_folder, documents, other_root};
  command.insert(command.end(), change.begin(), change.end());
  return command;
}

}  // namespace kelbo::testing
