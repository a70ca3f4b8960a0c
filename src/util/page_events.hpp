#pragma once
// The events the back end sends to the page, with the keys of their payloads. Every emitter names
// its event by one of these constants, and the contract that the page's listeners are tested
// against (ui/src/frame/command-contract.json) is written from `page_events()`: an event renamed
// here, or a payload key changed, fails the page's tests until the page agrees.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/record_reader.hpp"

namespace kelbo {

// The index or the files on disk changed; the page reloads what it shows. A null payload.
inline constexpr const char* kChangedEvent = "kelbo://changed";
// A filing batch filed at least one file: {name, folder, path, count}.
inline constexpr const char* kSortedEvent = "kelbo://sorted";
// What a batch's notification would have said, for the page to show when the desktop could not: {text}.
inline constexpr const char* kFilingNoticeEvent = "kelbo://filing-notice";
// Files dragged over the window: {paths} when the drag's files are known, {position: {x, y}} as it
// moves, {paths} when it is dropped (empty for a drop of no files), null when it leaves.
inline constexpr const char* kDragEnterEvent = "kelbo://drag-enter";
inline constexpr const char* kDragOverEvent = "kelbo://drag-over";
inline constexpr const char* kDragDropEvent = "kelbo://drag-drop";
inline constexpr const char* kDragLeaveEvent = "kelbo://drag-leave";

struct PageEvent {
  std::string_view name;
  std::optional<std::vector<FieldSpec>> payload;  // the payload's keys; none when it is null
};

// Every event the back end sends to the page, in a fixed order.
std::span<const PageEvent> page_events();

}  // namespace kelbo
