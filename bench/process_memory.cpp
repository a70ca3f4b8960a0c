/*
 * Measures the memory of a process and its descendants from /proc and prints it as tables. The
 * parent links of the running processes give the tree; each member then gets its totals from
 * smaps_rollup and a split by mapped file from smaps. The resulting rows are what the saving,
 * summing and printing functions take. Processes may exit between these reads, so a file that
 * cannot be opened yields empty text or zeros instead of an error.
 */
#include "process_memory.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <cctype>

#include <fmt/format.h>

#include "measures.hpp"

namespace kelbo::bench {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Takes the parent of each process first, then climbs from each one towards the root. With root
// 100, 120 under 100 and 130 under 120, the climb 130, 120, 100 adds 130. The root matches itself
// at once, and the map's order leaves the pids ascending.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_text(entry.path() / "stat");
    // The program name in parentheses may itself hold spaces or parentheses, so the fields are
    // counted from the last one.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
      parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> tree;
  for (auto [pid, up] : parent) {
    for (pid_t at = pid; at > 1; at = parent.contains(at) ? parent[at] : 0)
      if (at == root) {
        tree.push_back(pid);
        break;
      }
  }
  return tree;
}

namespace {

// The resident memory of each mapping in /proc/<pid>/smaps, summed by what is mapped.
ResidentParts resident_parts(pid_t pid) {
  ResidentParts parts;
  std::ifstream smaps(fmt::format("/proc/{}/smaps", pid));
  std::string line;
  double* part = &parts.anonymous;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    // Names such as "Anonymous:" also begin with a hex digit; the dash before the first space is
    // what marks an address range. The part chosen here receives the Rss lines up to the next
    // range.
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // address perms offset device inode [path]
      std::istringstream fields(line);
      std::string address, perms, offset, device, inode, path;
      fields >> address >> perms >> offset >> device >> inode;
      std::getline(fields >> std::ws, path);
      const bool file = path.starts_with('/');
      auto has = [&](std::string_view what) { return path.find(what) != std::string::npos; };
      // The first match wins. Mappings without a path and bracketed ones such as [heap] count as
      // anonymous; the last case takes every other file, not just libraries.
      part = !file                                                     ? &parts.anonymous
             : has("libwebkit2gtk") || has("libjavascriptcoregtk")   ? &parts.webkit
             : has("libLLVM") || has("/dri/") || has("_mesa") || has("libglapi") || has("libgallium")
                 ? &parts.mesa
                 : &parts.libraries;
    } else if (line.starts_with("Rss:")) {
      *part += std::stod(line.substr(4)) / 1024.0;
    }
  }
  return parts;
}

}  // namespace

ProcessMemory memory_of(pid_t pid) {
  std::error_code error;
  ProcessMemory memory{.pid = pid,
                       .name = fs::read_symlink(fmt::format("/proc/{}/exe", pid), error).filename().string()};
  // A program file rebuilt while it runs reads "kelbo (deleted)": it is still the same process.
  if (const auto deleted = memory.name.rfind(" (deleted)"); deleted != std::string::npos) memory.name.resize(deleted);
  std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
  std::string key;
  double kib = 0;
  std::string unit;
  // Reads word by word and compares whole keys, so "Pss_Anon:" is not taken for "Pss:". Words of
  // the header line match nothing and are passed over.
  while (rollup >> key) {
    double* into = key == "Rss:" ? &memory.rss_mib
                   : key == "Pss:" ? &memory.pss_mib
                   : key == "Anonymous:" ? &memory.anon_mib
                                        : nullptr;
    if (into && rollup >> kib >> unit) *into = kib / 1024.0;
  }
  memory.parts = resident_parts(pid);
  return memory;
}

std::vector<ProcessMemory> tree_memory(pid_t root) {
  std::vector<ProcessMemory> rows;
  for (auto pid : process_tree(root)) rows.push_back(memory_of(pid));
  // The program first, then its helpers by name.
  std::sort(rows.begin(), rows.end(), [root](const ProcessMemory& a, const ProcessMemory& b) {
    return std::make_tuple(a.pid != root, a.name, a.pid) < std::make_tuple(b.pid != root, b.name, b.pid);
  });
  return rows;
}

void keep_smaps(const std::vector<ProcessMemory>& rows, const fs::path& folder, const std::string& label) {
  fs::create_directories(folder);
  for (const auto& row : rows)
    std::ofstream(folder / fmt::format("{}-{}.smaps", label, row.name)) << read_text(fmt::format("/proc/{}/smaps", row.pid));
}

// Counts a shared page once for each process that maps it: 30 MiB shared by three processes adds
// 90 here, but 30 to the PSS sum, where each carries 10.
double total_rss(const std::vector<ProcessMemory>& rows) {
  double sum = 0;
  for (const auto& row : rows) sum += row.rss_mib;
  return sum;
}

double total_pss(const std::vector<ProcessMemory>& rows) {
  double sum = 0;
  for (const auto& row : rows) sum += row.pss_mib;
  return sum;
}

void print_memory(const std::vector<ProcessMemory>& rows, bool parts) {
  fmt::print("  {:<22}{:>8}{:>10}{:>10}{:>10}\n", "process", "pid", "RSS MiB", "PSS MiB", "anon MiB");
  double anon = 0;
  for (const auto& row : rows) {
    anon += row.anon_mib;
    fmt::print("  {:<22}{:>8}{:>10.0f}{:>10.0f}{:>10.0f}\n", row.name, row.pid, row.rss_mib, row.pss_mib, row.anon_mib);
  }
  fmt::print("  {:<22}{:>8}{:>10.0f}{:>10.0f}{:>10.0f}   (load {})\n", "all together", "", total_rss(rows),
             total_pss(rows), anon, load_average());
  if (!parts) return;
  // The last column sums whole mappings that have no file, so it can differ from "anon MiB", which
  // also counts private copies of pages from mapped files.
  fmt::print("  resident MiB by what is mapped: {:>12}{:>12}{:>12}{:>12}\n", "WebKit libs", "Mesa+LLVM", "other files",
             "own memory");
  for (const auto& row : rows)
    fmt::print("    {:<28}{:>12.0f}{:>12.0f}{:>12.0f}{:>12.0f}\n", row.name, row.parts.webkit, row.parts.mesa,
               row.parts.libraries, row.parts.anonymous);
}

}  // namespace kelbo::bench
