#pragma once
// The shell's own commands: restart, the page's log lines, the index progress, the built-in
// subject rules and the start-up summary AppInfo.

#include <cstdint>

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// Ends the event loop; the program then starts again without the paths it was asked to file.
Body restart_app(const CommandContext& context, Args& args);

// One of the page's own lines, "renderer: {message}" at error, warn or info level, on one line.
Body renderer_log(const CommandContext& context, Args& args);

// The index progress {"scanning", "scanned", "total", "files"}.
Body index_status(const CommandContext& context, Args& args);

// The nine built-in subject rules, whatever the user's own are.
Body default_subject_rules(const CommandContext& context, Args& args);

// The start-up summary the page loads first.
Body get_app_info(const CommandContext& context, Args& args);

// AppInfo as of `now` (Unix seconds): the body of get_app_info.
Result<Json> app_info(const AppState& state, std::int64_t now);

// Filing results counted as "this week": the last 604,800 seconds, the boundary included.
inline constexpr std::int64_t kSortedWeekSeconds = 604'800;

}  // namespace kelbo::commands
