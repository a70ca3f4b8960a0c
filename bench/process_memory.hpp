#pragma once
// The memory of a running program and of every process it started, as the kernel counts it in
// /proc/<pid>/smaps_rollup: resident (RSS, shared pages counted in full in every process that maps
// them), proportional (PSS, shared pages split among the processes that map them) and anonymous
// (the process's own heaps and stacks, not backed by a file).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelbo::bench {

// Where a process's resident memory lies, in MiB.
struct ResidentParts {
  double webkit = 0;     // WebKit's and JavaScriptCore's libraries
  double mesa = 0;       // the GL driver WebKit and GTK load (Mesa, with LLVM)
  double libraries = 0;  // every other file mapped: libraries, fonts, data files
  double anonymous = 0;  // heaps, stacks and other memory of its own
};

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;  // the program file's name
  double rss_mib = 0, pss_mib = 0, anon_mib = 0;
  ResidentParts parts;
};

// `root` and every living process whose parent chain leads to it.
std::vector<pid_t> process_tree(pid_t root);

// Its figures now; all zero when it has ended.
ProcessMemory memory_of(pid_t pid);

// The figures of `root`'s tree, one row per process: the root first, then by name.
std::vector<ProcessMemory> tree_memory(pid_t root);

// Copies each process's /proc/<pid>/smaps to `folder`/<label>-<name>.smaps, to see which mappings
// hold the memory.
void keep_smaps(const std::vector<ProcessMemory>& rows, const std::filesystem::path& folder, const std::string& label);

// Prints the rows, their sum and the load average; with `parts`, where each one's resident memory lies.
void print_memory(const std::vector<ProcessMemory>& rows, bool parts = false);

double total_rss(const std::vector<ProcessMemory>& rows);
double total_pss(const std::vector<ProcessMemory>& rows);

}  // namespace kelbo::bench
