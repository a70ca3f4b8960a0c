#pragma once
// Start at login: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop, that
// starts the program with its launch arguments ("--minimized").

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kelbo::platform {

struct AutostartEntry {
  std::filesystem::path file;  // the desktop entry
  std::string name;            // the program's name as the session shows it
  std::filesystem::path program;
  std::vector<std::string> args;
};

// The entry of this program: the user's config folder (XDG_CONFIG_HOME, else ~/.config) as the
// environment says now, and the running program's own file.
AutostartEntry autostart_entry(const std::string& identifier, const std::string& name, std::vector<std::string> args);

// Writes the entry (replacing it whole) or removes it; a missing entry is already disabled.
std::expected<void, std::string> enable_autostart(const AutostartEntry& entry);
std::expected<void, std::string> disable_autostart(const AutostartEntry& entry);

// The text of the entry: its Exec line quoted by the desktop-entry rules, and TryExec naming the
// program, so that the session passes the entry over once the program was removed.
std::string autostart_desktop_file(const AutostartEntry& entry);

// Applies the start-at-login switch. Untouched in test mode (KELBO_ROOTS set, to any value);
// a failure is logged as "autostart: {}" and goes no further.
void autostart(const AutostartEntry& entry, bool enabled);

}  // namespace kelbo::platform
