/*
 * Starts other programs with posix_spawnp, waits for them and reports success, wall time and peak
 * memory. run_timed passes start_silenced a copy of this process's environment, then reaps the
 * child with wait4, which gives the exit status and the resource usage in one call; run_quietly
 * keeps just the status. Whoever calls start_silenced directly gets a process that is still
 * running and has to wait for it.
 */
#include "programs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

extern char** environ;

namespace kelbo::bench {

std::optional<pid_t> start_silenced(std::vector<std::string> args, std::vector<std::string> environment) {
  std::vector<char*> argv;
  // argv and envp point into the strings of the by-value parameters, so both vectors must stay
  // untouched until posix_spawnp returns.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  return pid;
}

std::vector<std::string> own_environment() {
  std::vector<std::string> lines;
  for (char** entry = environ; *entry != nullptr; ++entry) lines.emplace_back(*entry);
  return lines;
}

Finished run_timed(std::vector<std::string> args) {
  const auto start = std::chrono::steady_clock::now();
  const auto pid = start_silenced(std::move(args), own_environment());
  if (!pid) return {};
  int status = 0;
  rusage usage{};
  wait4(*pid, &status, 0, &usage);
  // A child ended by a signal fails WIFEXITED and so is not ok. Linux gives ru_maxrss in KiB,
  // hence the division by 1024.
  return {.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0,
          .seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          .peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0};
}

bool run_quietly(std::vector<std::string> args) { return run_timed(std::move(args)).ok; }

bool on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    auto dir = dirs.substr(0, colon);
    // Empty entries, as in "/bin::/usr/bin", are skipped.
    if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return false;
}

std::string recoll_priority_settings() {
  return fmt::format("idxniceprio = {}\nmonioniceclass = 2\n", getpriority(PRIO_PROCESS, 0));
}

}  // namespace kelbo::bench
