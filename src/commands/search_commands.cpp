/*
 * Answers the Find view: each command reads its arguments on arrival and returns a body that runs
 * later on values it owns. Searches also share one counter, through which a running search learns
 * that a newer one has come in. The pin commands answer null on success, while a search and a
 * preview answer a written record.
 */
#include "commands/search_commands.hpp"

#include <atomic>
#include <ctime>

#include "search/pins.hpp"
#include "search/preview.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

// The page applies only the answer of its newest find, so every call makes the ones before it
// stale; counted as the calls arrive, before their bodies wait for a thread.
std::atomic<std::uint64_t> newest_find{0};

}  // namespace

// A key that is left out leaves its field as Filters makes it, so an empty record filters like no
// record at all.
Filters read_filters(RecordReader& in) {
  Filters filters;
  in.maybe("from", filters.from);
  in.maybe("to", filters.to);
  in.maybe("kinds", filters.kinds);
  in.maybe("sources", filters.sources);
  return filters;
}

// The turn is taken here and not in the body, so that it follows the order of arrival even when
// threads start the bodies in another order. If this call gets turn 4 and the next one 5,
// newest_find holds 5, and the stale check of turn 4 answers true from then on, even if its body
// has not started yet.
Body find(const CommandContext& context, Args& args) {
  auto query = args.text("query");
  auto filters = args.record("filters", read_filters);
  const auto turn = ++newest_find;
  return [state = require_state(context, args), query = std::move(query), filters = filters.value_or(Filters{}),
          turn]() -> Reply {
    // The present time is read when the search runs, so time spent waiting for a thread does not
    // make it old.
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

// Needs only the roots from the state, and takes no database lock here.
Body preview(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  return [state = require_state(context, args), path = std::move(path)]() -> Reply {
    auto shown = kelbo::preview(state->roots, path);
    if (!shown) return std::unexpected(std::move(shown.error()));
    return write_preview(*shown);
  };
}

}  // namespace kelbo::commands
