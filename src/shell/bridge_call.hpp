#pragma once
// A call from the page as the bridge receives it: the JSON text {command, args}. Its size and
// nesting are checked before it is parsed, so that a hostile or broken page cannot make the UI
// thread parse for seconds, hold hundreds of megabytes, or recurse until its stack runs out.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kelbo::shell {

// Far above what the page sends (a few thousand paths to move fit in well under a megabyte).
inline constexpr std::size_t kMaxCallBytes = 4 * 1024 * 1024;
// The page's deepest call (the settings with their subject rules and their words) nests six levels.
inline constexpr std::size_t kMaxCallDepth = 32;

struct BridgeCall {
  std::string command;
  Json args;  // as the page sent them; {} when the call has none
};

// The call, or why it was refused (for the log).
std::expected<BridgeCall, std::string> read_bridge_call(std::string_view text);

// How deeply arrays and objects nest in a JSON text, counted without parsing it; the count stops
// once it passes `limit`.
std::size_t json_nesting(std::string_view text, std::size_t limit);

}  // namespace kelbo::shell
