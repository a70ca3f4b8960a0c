/*
 * Builds the table of shell commands that pages may call and answers lookups against it.
 * main_window_capability turns the two static lists into a map from command key to grants;
 * is_allowed finds a key there and asks whether one of its grants fits the calling page. A key
 * that is in neither list has no entry and is refused. No state is kept here: the caller holds the
 * map and passes it back in.
 */
#include "config/permissions.hpp"

#include <algorithm>
#include <initializer_list>

namespace kelbo {
namespace {

// One permission of the shell's catalogue: the area it belongs to and the commands it allows.
struct Permission {
  std::string_view area;
  // Does not own its strings' array. That array lives as long as the Permission it was written in,
  // here a static table; a copy of a Permission must not outlive the original.
  std::initializer_list<std::string_view> commands;
};

// The default sets of the nine core areas.
const Permission kCoreDefaults[] = {
    {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
      "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme", "is_always_on_top",
      "activity_name", "scene_identifier", "internal_toggle_maximize"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"app",
     {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"resources", {"close"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
};

// The window's own permissions the page needs for its title bar, and the dialog's open.
const Permission kOwnPermissions[] = {
    {"window", {"minimize"}},       {"window", {"toggle_maximize"}},
    {"window", {"close"}},          {"window", {"start_dragging"}},
    {"window", {"set_focus"}},      {"window", {"show"}},
    {"window", {"is_maximized"}},   {"window", {"internal_toggle_maximize"}},
    {"dialog", {"open"}},
};

// Compared byte for byte with the label the caller gives to is_allowed.
constexpr std::string_view kMainWindow = "main";

}  // namespace

MainWindowCapability main_window_capability() {
  MainWindowCapability capability;
  auto grant_all = [&](const Permission& permission) {
    for (std::string_view command : permission.commands) {
      // Area "event" with command "emit_to" gives "plugin:event|emit_to". Lookups need exactly
      // this spelling.
      std::string key = "plugin:" + std::string(permission.area) + "|" + std::string(command);
      // operator[] starts an empty list for a new key. "plugin:window|is_maximized" is in both
      // tables and so gets two equal grants, which changes no answer because one match is enough.
      capability[key].push_back(Grant{true, {std::string(kMainWindow)}});
    }
  };
  for (auto& permission : kCoreDefaults) grant_all(permission);
  for (auto& permission : kOwnPermissions) grant_all(permission);
  return capability;
}

bool is_allowed(const MainWindowCapability& capability, std::string_view key, std::string_view window_label,
                bool local) {
  // The map's std::less<> lets a string_view be looked up without building a string.
  auto found = capability.find(key);
  if (found == capability.end()) return false;
  return std::ranges::any_of(found->second, [&](const Grant& grant) {
    // A local grant refuses a page that is not local, even in a listed window; a grant with local
    // false would take both kinds.
    return (local || !grant.local) && std::ranges::find(grant.windows, window_label) != grant.windows.end();
  });
}

}  // namespace kelbo
