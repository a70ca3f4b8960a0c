#include "platform/xattr.hpp"

#include <sys/xattr.h>

#include <cerrno>

namespace kelbo::platform {

std::optional<std::string> read_xattr(const std::filesystem::path& path, const char* name) {
  // The value may grow between asking for its size and reading it; ask again when it did.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    ssize_t read = getxattr(path.c_str(), name, value.data(), value.size());
    if (read >= 0) {
      value.resize(static_cast<std::size_t>(read));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kelbo::platform
