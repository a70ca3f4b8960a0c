/*
 * Puts an icon with a two-item menu into the desktop's tray and turns clicks into actions on the
 * app. build_tray makes the menu, writes the window icon out as a PNG when there is one, joins
 * both in an indicator, and last asks the session bus whether a host can show it. Both menu items
 * end in on_tray_menu_event and carry the App as a raw pointer, so the App must outlive the menu.
 */
#include "shell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "log/log.hpp"
#include "shell/window.hpp"

namespace kelbo::shell {
namespace {

std::expected<std::string, std::string> write_icon(const RgbaImage& icon, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  // The pixbuf borrows the pixels instead of copying them, so `icon` must live until the unref
  // below. Rows are packed RGBA: an icon 32 pixels wide has 32 * 4 = 128 bytes a row.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                               icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const auto file = folder / "kelbo-tray.png";
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The text belongs to the GError, so it is copied out before the error is freed.
    std::string reason = error->message;
    g_error_free(error);
    return std::unexpected(reason);
  }
  // The name goes without ".png" because the indicator looks it up as an icon name in its theme
  // path, which build_tray sets to this folder.
  return "kelbo-tray";
}

// Whether a StatusNotifier host is there to show the icon; without one it stays invisible.
bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // A blocking call to the bus itself, given up after 2000 ms.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  // Stays FALSE when the call fails or times out, so no answer counts as no host.
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

}  // namespace

void on_tray_menu_event(App& app, TrayMenuItem item) {
  switch (item) {
    case TrayMenuItem::Open:
      show_main_window(app);
      break;
    case TrayMenuItem::Quit:
      app.exit(0);
      break;
  }
}

// An error can mean two things: a failed icon write returns before any indicator exists, while a
// missing host is reported after the indicator has been made active.
std::expected<void, std::string> build_tray(App& app, const std::filesystem::path& icon_folder) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = gtk_menu_item_new_with_label("Open Kelbo");
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit Kelbo");
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  g_signal_connect(open, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     on_tray_menu_event(*static_cast<App*>(data), TrayMenuItem::Open);
                   }),
                   &app);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                     on_tray_menu_event(*static_cast<App*>(data), TrayMenuItem::Quit);
                   }),
                   &app);
  // GTK widgets start hidden, so the items would be missing from the menu without this.
  gtk_widget_show_all(menu);

  std::string icon_name;
  if (auto& icon = app.context().default_window_icon) {
    auto written = write_icon(*icon, icon_folder);
    if (!written) return std::unexpected(written.error());
    icon_name = *written;
  }
  AppIndicator* indicator =
      app_indicator_new(app.context().identifier.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!icon_name.empty()) app_indicator_set_icon_theme_path(indicator, icon_folder.c_str());
  app_indicator_set_title(indicator, "Kelbo");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Tray hosts open the menu on a click; the middle button opens the window directly.
  app_indicator_set_secondary_activate_target(indicator, open);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator lives for the whole process; it appears as soon as a tray host does.
  if (!tray_host_present()) return std::unexpected("no tray host is running on the session bus");
  return {};
}

}  // namespace kelbo::shell
