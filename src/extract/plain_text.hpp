#pragma once
// Text of plain-text files (txt, csv, md), decoded by their byte-order mark: UTF-16 with a mark,
// else UTF-8 when the bytes are valid UTF-8, else Windows-1252, the encoding that old Windows
// editors wrote. The whole file is answered; the caller cuts it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelbo {

// The file's text (even an empty one), or nothing when it cannot be read.
std::optional<std::string> plain_text(const std::filesystem::path& path);

struct DecodedText {
  std::string text;
  const char* encoding;  // "UTF-16" or "Windows-1252"; null for UTF-8
};

DecodedText decode_plain_text(std::string_view bytes);

}  // namespace kelbo
