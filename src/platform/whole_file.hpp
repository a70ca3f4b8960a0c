#pragma once
// Writing a small file that a desktop reads (a start-at-login entry, a file manager's script) so
// that it is never seen half written: beside it first, then renamed over it.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelbo::platform {

// Writes `text` as `file` with the folders on the way, with these permission bits, replacing a
// file of that name whole; on failure nothing of it is left beside the file.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& file, std::string_view text, mode_t mode);

}  // namespace kelbo::platform
