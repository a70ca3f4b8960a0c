/*
 * Both functions step through the bytes with ICU's U8_NEXT, which moves the index past one
 * sequence and gives a negative code point for an ill-formed one.
 */
#include "util/utf8.hpp"

#include <unicode/utf8.h>

namespace kelbo {

bool is_valid_utf8(std::string_view bytes) {
  auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  // A lone bad byte grows to three, so the 8 spare bytes cover four of them.
  text.reserve(bytes.size() + 8);
  auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes.data(), i, length, c);
    if (c < 0)
      text += "\xEF\xBF\xBD";
    else
      text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return text;
}

}  // namespace kelbo
