/*
 * Reads sizes, file lengths, memory and load into plain values, with 0 or a dash when a system
 * reading fails.
 */
#include "measures.hpp"

#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace kelbo::bench {

std::vector<std::size_t> parse_sizes(const std::string& list) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at < list.size();) {
    auto comma = list.find(',', at);
    // With no comma left, npos - at exceeds what remains and substr stops at the end. An empty
    // item, as in "1,,2", makes stoul throw.
    sizes.push_back(std::stoul(list.substr(at, comma - at)));
    at = comma == std::string::npos ? list.size() : comma + 1;
  }
  return sizes;
}

double file_mib(const std::filesystem::path& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<double>(size) / 1048576.0;
}

double status_mib(const std::string& pid, std::string_view key) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  // The colon must follow the key directly, so the mere start of a longer name does not match.
  while (std::getline(status, line))
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "-";
  return fmt::format("{:.2f} {:.2f} {:.2f}", load[0], load[1], load[2]);
}

}  // namespace kelbo::bench
