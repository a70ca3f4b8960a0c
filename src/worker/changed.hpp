#pragma once
// How the index's threads tell the page that the index or the files changed: the event
// "kelbo://changed" with a null payload, after which the page reloads what it shows. Tests pass a
// notice of their own to count them.

#include <functional>

#include "util/page_events.hpp"

namespace kelbo {

using ChangedNotice = std::function<void()>;

}  // namespace kelbo
