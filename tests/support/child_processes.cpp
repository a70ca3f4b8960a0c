/*
 * Walks /proc once and keeps the processes whose stat line names this process as parent, so the
 * answer is a snapshot that may be out of date once returned.
 */
#include "support/child_processes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelbo::testing {

std::vector<pid_t> child_processes(std::string_view name) {
  std::vector<pid_t> pids;
  for (auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto pid_text = entry.path().filename().string();
    if (!std::ranges::all_of(pid_text, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; its stat file then gives no line and
    // the entry is passed over.
    if (!std::getline(stat, line)) continue;
    // "pid (program name) state parent-pid ..."; the name may itself hold spaces and brackets.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    char state = 0;
    int parent = 0;
    // For "42 (a) b) S 7" the scan starts after the last bracket and reads state S and parent 7.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    const std::string_view program(line.data() + open + 1, close - open - 1);
    if (parent == ::getpid() && state != 'Z' && program.starts_with(name)) pids.push_back(std::stoi(pid_text));
  }
  return pids;
}

}  // namespace kelbo::testing
