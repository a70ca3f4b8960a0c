/*
 * Answers the page's calls for restarting, logging, index progress, built-in subject rules and the
 * start-up summary. Each entry reads its arguments and takes hold of the shared state up front,
 * then returns a lambda that owns what it captured, so the body can run later and on another
 * thread. The summary is put together in app_info from three kinds of source: values read from the
 * database, a time-limited look at the root folders, and the start-up outcomes kept in the shared
 * state.
 */
#include "commands/app_commands.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "config/app_context.hpp"
#include "config/build_settings.hpp"
#include "db/settings.hpp"
#include "filing/subject_rules.hpp"
#include "folders/folders.hpp"
#include "log/log.hpp"
#include "paths/paths.hpp"
#include "shell/app.hpp"
#include "state/state.hpp"

namespace kelbo::commands {
namespace {

// How long the summary waits for a look at the root folders: a root on a drive that is busy or
// does not answer is listed as last seen, and the page is not kept waiting for it.
constexpr std::chrono::milliseconds kRootPatience{250};

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// Counts the finished automatic sorts created at or after `since` (Unix seconds). `db` is declared
// before `query`, so the statement is destroyed before the lock is given back.
Result<std::int64_t> sorted_since(const AppState& state, std::int64_t since) {
  auto db = lock_db(state);
  auto query = db->prepare(
      "SELECT COUNT(*) FROM ops WHERE kind = 'autoSort' AND status = 'done' AND created_at >= ?1");
  if (!query) return std::unexpected(db_read_error(query.error()));
  if (auto bound = query->bind(1, since); !bound) return std::unexpected(db_read_error(bound.error()));
  auto row = query->step();
  if (!row) return std::unexpected(db_read_error(row.error()));
  // COUNT(*) gives one row even when nothing matches, with 0 in it, so a missing row is reported
  // as an error and not as zero.
  if (!*row) return std::unexpected(db_read_error(sqlite::Error{SQLITE_ERROR, "the count gave no row"}));
  auto count = query->integer(0);
  if (!count) return std::unexpected(db_read_error(count.error()));
  return *count;
}

}  // namespace

Body restart_app(const CommandContext& context, Args&) {
  return [app = context.app]() -> Reply {
    if (app) app->restart();
    return Json();
  };
}

Body renderer_log(const CommandContext&, Args& args) {
  std::string level = args.text("level");
  std::string message = args.text("message");
  return [level = std::move(level), message = std::move(message)]() mutable -> Reply {
    // Each break becomes one space, so "a\r\nb" is logged as "a  b" with two spaces, and page text
    // cannot start a log line of its own.
    for (char& c : message)
      if (c == '\r' || c == '\n') c = ' ';
    // The match is exact: "ERROR" or "debug" is logged as info.
    auto lvl = level == "error" ? spdlog::level::err : level == "warn" ? spdlog::level::warn : spdlog::level::info;
    log::target("kelbo_lib::commands").log(lvl, "renderer: {}", message);
    return Json();
  };
}

Body index_status(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply { return write_index_status(read_index_status(*state)); };
}

Body default_subject_rules(const CommandContext&, Args&) {
  return []() -> Reply { return write_subject_rules(builtin_subject_rules()); };
}

Body get_app_info(const CommandContext& context, Args& args) {
  // Without a state the call is refused and this body is dropped, so the dereference below only
  // runs on a registered state.
  return [state = require_state(context, args)]() -> Reply {
    return app_info(*state, static_cast<std::int64_t>(std::time(nullptr)));
  };
}

Result<Json> app_info(const AppState& state, std::int64_t now) {
  // Read first: load_settings takes the database lock itself.
  const Settings settings = load_settings(state);

  RootListing roots = list_roots(state, kRootPatience);
  // With now = 1,000,000 the count starts at 395,200: a sort at exactly that second is included,
  // one at 395,199 is not. A failed count fails the whole summary.
  auto sorted = sorted_since(state, now - kSortedWeekSeconds);
  if (!sorted) return std::unexpected(sorted.error());

  const StartOutcomes& outcomes = state.outcomes;
  Json info;
  info["version"] = build_settings().version;
  info["roots"] = std::move(roots.folders);
  info["removableRoots"] = std::move(roots.removable);
  info["testMode"] = std::getenv("KELBO_ROOTS") != nullptr;
  // A missing School Files folder reaches the page as an empty string, a missing Downloads folder
  // as null.
  info["schoolFiles"] = roots.school_files.value_or("");
  info["downloads"] = optional_text(state.roots.downloads);
  info["settings"] = write_settings(settings);
  info["index"] = write_index_status(read_index_status(state));
  info["sortedThisWeek"] = *sorted;
  info["recovered"] = outcomes.recovered;
  info["rebuilt"] = outcomes.rebuilt ? Json{{"kept", outcomes.rebuilt->kept}} : Json();
  // Null means no restore took place; otherwise the text tells whether the tasks came from a
  // snapshot or start empty.
  info["tasksRestored"] = !outcomes.tasks_restored                                 ? Json()
                          : *outcomes.tasks_restored == TasksRestored::Snapshot ? Json("snapshot")
                                                                                 : Json("empty");
  info["tasksUnavailable"] = outcomes.tasks_unavailable;
  info["checksForUpdates"] = build_settings().checks_for_updates();
  return info;
}

}  // namespace kelbo::commands
