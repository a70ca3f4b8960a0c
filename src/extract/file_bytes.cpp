#include "extract/file_bytes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.hpp"

namespace kelbo {

std::optional<std::vector<char>> read_file_bytes(const std::filesystem::path& path) {
  // Documents are read the way the index walks: never through a link, never a pipe or device.
  auto fd = platform::open_regular_file(path, platform::Links::Refuse);
  if (!fd) return std::nullopt;
  std::vector<char> bytes;
  struct stat facts {};
  if (::fstat(fd->get(), &facts) == 0 && facts.st_size > 0) bytes.reserve(static_cast<std::size_t>(facts.st_size));
  std::vector<char> piece(1 << 16);
  for (;;) {
    const ssize_t got = ::read(fd->get(), piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.insert(bytes.end(), piece.data(), piece.data() + got);
  }
  return bytes;
}

}  // namespace kelbo
