/*
 * Writes the text to a neighbouring ".partial" file, sets its mode and renames it over the target,
 * so a failure before the rename leaves the old file untouched.
 */
#include "platform/whole_file.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <fstream>
#include <system_error>

namespace kelbo::platform {

namespace fs = std::filesystem;

std::expected<void, std::string> write_whole_file(const fs::path& file, std::string_view text, mode_t mode) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  fs::path partial = file;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the check, because buffered text may only fail to be written at this point.
    out.close();
    if (!out || ::chmod(partial.c_str(), mode) != 0) {
      fs::remove(partial, ec);
      return std::unexpected(fmt::format("cannot write {}", partial.string()));
    }
  }
  fs::rename(partial, file, ec);
  if (ec) {
    // A separate code, so that the cleanup does not replace the rename's error reported below.
    std::error_code ignored;
    fs::remove(partial, ignored);
    return std::unexpected(fmt::format("cannot write {}: {}", file.string(), ec.message()));
  }
  return {};
}

}  // namespace kelbo::platform
