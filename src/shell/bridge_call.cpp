/*
 * Turns the text of a page's call into a command name and its arguments. Size and nesting are
 * checked on the raw text first, so the JSON parser never sees text beyond either limit.
 */
#include "shell/bridge_call.hpp"

#include <fmt/format.h>

#include "util/page_json.hpp"

namespace kelbo::shell {

// Counts brackets outside strings without checking that they pair up: {"a":["]"]} gives 2. It
// stops at the first level past the limit, so with a limit of 2 "[[[[" gives 3.
std::size_t json_nesting(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::expected<BridgeCall, std::string> read_bridge_call(std::string_view text) {
  if (text.size() > kMaxCallBytes)
    return std::unexpected(fmt::format("a call of {} bytes (at most {})", text.size(), kMaxCallBytes));
  if (json_nesting(text, kMaxCallDepth) > kMaxCallDepth)
    return std::unexpected(fmt::format("a call nested deeper than {} levels", kMaxCallDepth));
  Json call = read_page_json(text);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string())
    return std::unexpected(std::string("a call that is not {command, args}"));
  BridgeCall read{call["command"].get<std::string>(), Json::object()};
  // A call without args keeps the empty object set above.
  if (auto args = call.find("args"); args != call.end()) read.args = std::move(*args);
  return read;
}

}  // namespace kelbo::shell
