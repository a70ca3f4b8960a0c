#pragma once
// The Find view's commands: the search itself, pins and the preview.

#include <optional>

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

// Filters from their JSON object: from and to whole numbers or null, kinds and sources lists of
// strings; a missing key is null or empty. Nothing when a present value has another type.
std::optional<Filters> filters_from_json(const Json& value);

}  // namespace kelbo::commands
