/*
 * Builds the table of page events once, on the first call, and hands out a view of it; the vector
 * is static, so the span stays valid after the call returns.
 */
#include "util/page_events.hpp"

namespace kelbo {

std::span<const PageEvent> page_events() {
  using K = FieldKind;
  static const std::vector<PageEvent> events{
      {kChangedEvent, std::nullopt},
      {kSortedEvent,
       std::vector<FieldSpec>{{"name", K::String}, {"folder", K::String}, {"path", K::String}, {"count", K::Integer}}},
      {kFilingNoticeEvent, std::vector<FieldSpec>{{"text", K::String}}},
      {kDragEnterEvent, std::vector<FieldSpec>{{"paths", K::Strings}}},
      {kDragOverEvent,
       std::vector<FieldSpec>{{"position", K::Object, false, {{"x", K::Integer}, {"y", K::Integer}}}}},
      {kDragDropEvent, std::vector<FieldSpec>{{"paths", K::Strings}}},
      {kDragLeaveEvent, std::nullopt},
  };
  return events;
}

}  // namespace kelbo
