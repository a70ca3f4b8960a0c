#include "commands/search_commands.hpp"

#include <atomic>
#include <ctime>

#include "search/pins.hpp"
#include "search/preview.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

// A key left out or null gives nothing; a value of another type fails the whole object.
bool read_date(const Json& object, const char* key, std::optional<std::int64_t>& into) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  into = whole_number(*found);
  return into.has_value();
}

bool read_list(const Json& object, const char* key, std::vector<std::string>& into) {
  auto found = object.find(key);
  if (found == object.end()) return true;
  auto list = string_list(*found);
  if (!list) return false;
  into = std::move(*list);
  return true;
}

// The page applies only the answer of its newest find, so every call makes the ones before it
// stale; counted as the calls arrive, before their bodies wait for a thread.
std::atomic<std::uint64_t> newest_find{0};

}  // namespace

std::optional<Filters> filters_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Filters filters;
  if (!read_date(value, "from", filters.from) || !read_date(value, "to", filters.to) ||
      !read_list(value, "kinds", filters.kinds) || !read_list(value, "sources", filters.sources))
    return std::nullopt;
  return filters;
}

Body find(const CommandContext& context, Args& args) {
  auto query = args.text("query");
  auto filters = args.with("filters", ArgKind::Object, "an object of from, to, kinds and sources", filters_from_json);
  const auto turn = ++newest_find;
  return [state = require_state(context, args), query = std::move(query), filters = filters.value_or(Filters{}),
          turn]() -> Reply {
    auto found = run_find(*state, query, filters, static_cast<std::int64_t>(std::time(nullptr)),
                          {.stale = [turn] { return newest_find.load() != turn; }});
    if (!found) return std::unexpected(std::move(found.error()));
    return write_find_result(*found);
  };
}

Body set_pinned(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  auto pinned = args.boolean("pinned");
  return [state = require_state(context, args), path = std::move(path), pinned]() -> Reply {
    auto changed = kelbo::set_pinned(*state, path, pinned);
    if (!changed) return std::unexpected(std::move(changed.error()));
    return Json();
  };
}

Body forget_pin(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  return [state = require_state(context, args), path = std::move(path)]() -> Reply {
    auto removed = kelbo::forget_pin(*state, path);
    if (!removed) return std::unexpected(std::move(removed.error()));
    return Json();
  };
}

Body preview(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  return [state = require_state(context, args), path = std::move(path)]() -> Reply {
    auto shown = kelbo::preview(state->roots, path);
    if (!shown) return std::unexpected(std::move(shown.error()));
    return write_preview(*shown);
  };
}

}  // namespace kelbo::commands
