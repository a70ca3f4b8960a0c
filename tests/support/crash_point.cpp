/*
 * Runs programs under strace for two purposes: to log the system calls a change makes, and to kill
 * the program on entering one chosen call. calls_of_change numbers each call by name from the
 * program's start, kill_points thins that list out, and a point's name and number are what
 * CrashPoint takes. The numbers fit only while both runs make the same calls in the same order, so
 * the command has to be repeated from an equal starting state.
 */
#include "support/crash_point.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace kelbo::testing {
namespace {

// The system calls that change something on disk (an open only when it may create).
const std::set<std::string, std::less<>> kDiskChanges = {
    "openat",    "open",      "creat",     "write",    "pwrite64", "writev",    "pwritev",  "ftruncate",
    "truncate",  "fallocate", "fsync",     "fdatasync", "rename",  "renameat",  "renameat2", "link",
    "linkat",    "unlink",    "unlinkat",  "mkdir",    "mkdirat",  "rmdir",     "fchmod",   "fchmodat",
    "chmod",     "utimensat", "fsetxattr", "setxattr", "lsetxattr", "copy_file_range", "sendfile"};

// Each of these takes the descriptor it writes to as its first argument, which changes_disk and
// kill_points rely on; copy_file_range, for one, takes its source first.
bool is_write(std::string_view name) {
  return name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev";
}

// The first argument as strace -y shows it: the descriptor with its path, as in 4</a/b>.
std::string_view first_argument(std::string_view line) {
  auto open = line.find('(');
  auto end = line.find_first_of(",)", open);
  // Without a bracket, `open` is npos and the second search finds nothing either; the empty view
  // then matches none of the targets looked for.
  if (open == std::string_view::npos || end == std::string_view::npos) return {};
  return line.substr(open + 1, end - open - 1);
}

bool changes_disk(std::string_view name, std::string_view line) {
  if (!kDiskChanges.contains(name)) return false;
  if (name == "openat" || name == "open") return line.find("O_CREAT") != std::string_view::npos;
  // Output to a terminal, a pipe or /dev/null changes no file.
  if (is_write(name)) {
    auto target = first_argument(line);
    return target.find("</dev/") == std::string_view::npos && target.find("<pipe:") == std::string_view::npos &&
           target.find("<socket:") == std::string_view::npos;
  }
  return true;
}

// Runs a command line with its output discarded; the wait status, or -1 when it could not start.
int run(const std::vector<std::string>& command) {
  // Built before the fork, so that the child, which may come from a process with several threads,
  // needs no memory allocation before its exec. The pointers borrow from `command`, which outlives
  // them.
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
  // The raw wait status, to be taken apart with WIFEXITED and the like: a program that cannot be
  // executed shows as exit code 127, not as -1.
  return status;
}

}  // namespace

CrashPoint::CrashPoint(std::string syscall, int nth) : syscall_(std::move(syscall)), nth_(nth) {
  // A trial trace of `true` tests both conditions at once: a missing strace ends with 127, a
  // refused trace with another failure, and either one sets why_not_.
  const int traced = run({"strace", "-f", "-qq", "-o", "/dev/null", "true"});
  if (traced < 0 || !WIFEXITED(traced) || WEXITSTATUS(traced) != 0)
    why_not_ = "strace is not installed or may not trace a child here";
}

bool CrashPoint::run_until_killed(const std::vector<std::string>& command) const {
  // For "renameat" and 2 the option reads inject=renameat:signal=SIGKILL:when=2, so the first
  // renameat still runs.
  std::vector<std::string> traced = {
      "strace", "-f", "-qq", "-o", "/dev/null",
      "-e", "inject=" + syscall_ + ":signal=SIGKILL:when=" + std::to_string(nth_)};
  traced.insert(traced.end(), command.begin(), command.end());
  const int status = run(traced);
  // strace ends with the signal that ended the program it traced.
  return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<SystemCall> calls_of_change(const std::vector<std::string>& command, std::string& why_not) {
  // The process id in the name keeps test processes that run side by side from writing into one
  // log.
  const auto log_file = std::filesystem::temp_directory_path() / ("kelbo-calls-" + std::to_string(::getpid()));
  // Only the main thread is traced, as the calls are counted on it; file names are always shown whole.
  std::vector<std::string> traced = {"strace", "-qq", "-y", "-s", "1", "-o", log_file.string()};
  traced.insert(traced.end(), command.begin(), command.end());
  const int status = run(traced);
  std::ifstream log(log_file);
  std::vector<SystemCall> calls;
  if (status < 0 || !log) {
    why_not = "strace could not run the change";
    return calls;
  }
  std::map<std::string, int, std::less<>> counted;
  bool marked = false;
  for (std::string line; std::getline(log, line);) {
    const auto open = line.find('(');
    // strace reports signals after "---" and exits after "+++"; a bracket in such a line must not
    // make it count as a call.
    if (open == std::string::npos || line.starts_with("---") || line.starts_with("+++")) continue;
    std::string name = line.substr(0, open);
    // Counted before the mark is looked for, because the injection counts from the program's start
    // too: with three openat calls ahead of the change, its first openat is number 4.
    const int nth = ++counted[name];
    if (!marked) {
      // The line with the mark only turns recording on; that call is left out, being a look at a
      // name and no part of the change.
      marked = line.find(kChangeBeginsMark) != std::string::npos;
      continue;
    }
    calls.push_back({std::move(name), nth, std::move(line)});
  }
  std::filesystem::remove(log_file);
  // Unmarked to the end means that no call was recorded, so the empty list gets its reason here.
  // The number is the wait status, 256 for exit code 1.
  if (!marked) why_not = "the change made no mark; it ended with " + std::to_string(status);
  return calls;
}

std::vector<SystemCall> kill_points(const std::vector<SystemCall>& calls) {
  std::vector<SystemCall> points;
  const SystemCall* previous = nullptr;
  for (const auto& call : calls) {
    // Of write, write, fsync, write on one file, the first write, the fsync and the last write are
    // kept. `previous` moves on with every call, also one that is not kept, so anything between
    // two writes starts a new run.
    const bool same_run = previous && is_write(call.name) && is_write(previous->name) &&
                          first_argument(previous->line) == first_argument(call.line);
    if (changes_disk(call.name, call.line) && !same_run) points.push_back(call);
    previous = &call;
  }
  return points;
}

std::vector<std::string> change_step(const std::string& data_folder, const std::string& documents,
                                     const std::string& other_root, std::vector<std::string> change) {
  std::vector<std::string> command = {KELBO_CHANGE_STEP_PROGRAM, data_folder, documents, other_root};
  command.insert(command.end(), change.begin(), change.end());
  return command;
}

}  // namespace kelbo::testing
