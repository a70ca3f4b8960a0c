#pragma once
// Whole-file reads for the readers that need a document in memory (PDF, plain text).

#include <filesystem>
#include <optional>
#include <vector>

namespace kelbo {

// Every byte of the file, or nothing when it cannot be opened or read to its end, is a link or
// is not a regular file.
std::optional<std::vector<char>> read_file_bytes(const std::filesystem::path& path);

}  // namespace kelbo
