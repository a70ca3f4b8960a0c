#pragma once
// Extended attributes of a file, the place where browsers on Linux note where a download came from.

#include <filesystem>
#include <optional>
#include <string>

namespace kelbo::platform {

// The value of the attribute `name` of the file at `path` (links followed), or none when the file
// has no such attribute or it cannot be read.
std::optional<std::string> read_xattr(const std::filesystem::path& path, const char* name);

}  // namespace kelbo::platform
