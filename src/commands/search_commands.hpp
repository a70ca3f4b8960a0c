#pragma once
// The Find view's commands: the search itself, pins and the preview.

#include "commands/dispatcher.hpp"
#include "search/find.hpp"

namespace kelbo::commands {

// "query" (string) and "filters" ({from, to, kinds, sources}, each may be left out) -> FindResult.
Body find(const CommandContext& context, Args& args);

// "path" (string), "pinned" (boolean) -> null.
Body set_pinned(const CommandContext& context, Args& args);

// "path" (string, the pin's stored text) -> null.
Body forget_pin(const CommandContext& context, Args& args);

// "path" (string) -> Preview.
Body preview(const CommandContext& context, Args& args);

// The filters of a search: from and to whole numbers or null, kinds and sources lists of strings;
// each may be left out (null or empty).
Filters read_filters(RecordReader& in);

}  // namespace kelbo::commands
