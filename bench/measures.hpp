#pragma once
// Small readings that several sections share: sizes from the command line, file sizes, a
// process's memory, the machine's load.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo::bench {

// The tree sizes of a --files argument such as "10000,50000".
std::vector<std::size_t> parse_sizes(const std::string& list);

// The size of a file in MiB, 0 when it does not exist.
double file_mib(const std::filesystem::path& path);

// A line of /proc/<pid>/status such as "VmHWM:  123 kB", in MiB; `pid` may be "self". 0 when the
// process is gone.
double status_mib(const std::string& pid, std::string_view key);

// The load averages over 1, 5 and 15 minutes, as uptime shows them: the machine is shared, and a
// figure taken under load says so.
std::string load_average();

}  // namespace kelbo::bench
