#pragma once
// The tray icon with its menu "Open Kelbo" / "Quit Kelbo" (a StatusNotifierItem).

#include <expected>
#include <filesystem>
#include <string>

#include "shell/app.hpp"

namespace kelbo::shell {

enum class TrayMenuItem { Open, Quit };

// Builds the tray icon; `icon_folder` receives the icon file that the tray host reads.
// Answers why the tray cannot be shown when it cannot.
std::expected<void, std::string> build_tray(App& app, const std::filesystem::path& icon_folder);

// What a menu item does: "Open Kelbo" shows the window, "Quit Kelbo" ends the program with 0.
void on_tray_menu_event(App& app, TrayMenuItem item);

}  // namespace kelbo::shell
