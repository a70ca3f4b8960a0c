#pragma once
// Texts written into log lines the way a debugger shows them: in double quotes with backslashes,
// quotes and control characters escaped, so that blanks and odd characters stay visible.

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

inline std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// ["a", "b"]
inline std::string debug_quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += debug_quoted(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace kelbo
