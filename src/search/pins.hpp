#pragma once
// Pins keep files at the top of the Find view: one row of `pins` per pinned path, which need
// not have an index row (a pin whose file is gone is listed apart by find).

#include <string_view>

#include "error/error.hpp"

namespace kelbo {

class AppState;

// Pins (or unpins) a file inside the root folders, under the path require_inside_roots answers
// for it. Pinning a pinned path keeps its first time and so its place; unpinning a path that is
// not pinned changes nothing.
Result<void> set_pinned(const AppState& state, std::string_view path, bool pinned);

// Removes the pin stored under exactly this text, wherever it points, so that a pin whose file is
// gone (or lies outside today's roots) can still be dropped.
Result<void> forget_pin(const AppState& state, std::string_view path);

}  // namespace kelbo
