#pragma once
// Linux file names are bytes, not text. What the program stores and shows as text passes through
// here: bytes that are not UTF-8 become U+FFFD, the same bytes always giving the same text.

#include <string>
#include <string_view>

namespace kelbo {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kelbo
