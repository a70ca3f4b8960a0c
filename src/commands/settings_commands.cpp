/*
 * Reads and changes the stored preferences. Each change goes through a function that saves and
 * hands back the whole record, and that saved record, not the one sent, is what the page gets.
 * Start at login is passed to the platform only by set_settings, after a successful save.
 */
#include "commands/settings_commands.hpp"

#include "db/settings.hpp"
#include "folders/folders.hpp"
#include "platform/autostart.hpp"
#include "platform/known_folders.hpp"
#include "state/state.hpp"

namespace kelbo::commands {

Body get_settings(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply { return write_settings(load_settings(*state)); };
}

Body set_settings(const CommandContext& context, Args& args) {
  Settings sent = args.record("settings", read_settings_record).value_or(Settings{});
  return [state = require_state(context, args), autostart = context.autostart, sent = std::move(sent)]() -> Reply {
    // The change is made on the record as stored at that moment, so folder lists sent by the page
    // are dropped: if it sends [A] while [B] is stored, [B] stays.
    auto saved = update_settings(*state, [&](Settings& stored) -> Result<void> {
      Settings next = sent;
      // Both lists must be taken out of stored before the assignment below overwrites it.
      next.extra_folders = std::move(stored.extra_folders);
      next.excluded_folders = std::move(stored.excluded_folders);
      stored = std::move(next);
      return {};
    });
    if (!saved) return std::unexpected(saved.error());
    // Comes after the error check, so a failed save leaves the system's start entry as it was;
    // without an autostart in the context the step is skipped.
    if (autostart) platform::autostart(*autostart, saved->start_at_login);
    return write_settings(*saved);
  };
}

Body add_folder(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  return [state = require_state(context, args), path = std::move(path)]() -> Reply {
    auto saved = kelbo::add_folder(*state, path, system_known_folders().home);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return write_settings(*saved);
  };
}

Body remove_folder(const CommandContext& context, Args& args) {
  auto path = args.text("path");
  return [state = require_state(context, args), path = std::move(path)]() -> Reply {
    auto saved = kelbo::remove_folder(*state, path);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return write_settings(*saved);
  };
}

}  // namespace kelbo::commands
