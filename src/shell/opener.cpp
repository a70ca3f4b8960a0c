#include "shell/opener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "log/log.hpp"

namespace kelbo::shell {
namespace {

// How long a file manager may take to start and answer ShowItems before the folder is opened instead.
constexpr int kShowItemsTimeoutMs = 10'000;

std::string take_message(GError* error) {
  std::string message = error ? error->message : "no reason given";
  if (error) g_error_free(error);
  return message;
}

std::expected<std::string, std::string> file_uri(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return std::unexpected(take_message(error));
  std::string text = uri;
  g_free(uri);
  return text;
}

// org.freedesktop.FileManager1.ShowItems on the session bus, which file managers offer.
OpenerResult show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::unexpected(take_message(error));
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) return std::unexpected(take_message(error));
  g_variant_unref(reply);
  return {};
}

class DesktopOpener final : public Opener {
 public:
  OpenerResult open_path(const std::string& path) override {
    auto uri = file_uri(path);
    if (!uri) return std::unexpected(uri.error());
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri->c_str(), nullptr, &error)) return std::unexpected(take_message(error));
    return {};
  }

  OpenerResult show_item(const std::string& path) override {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(fmt::format("{} has no absolute form: {}", path, ec.message()));
    struct stat st;
    if (::stat(absolute.c_str(), &st) != 0) return std::unexpected(fmt::format("nothing is at {}", absolute.string()));
    auto uri = file_uri(absolute.string());
    if (!uri) return std::unexpected(uri.error());

    auto shown = show_items(*uri);
    if (shown) return {};
    log::target("kelbo_lib::shell").debug("no file manager showed {} ({}); opening its folder", absolute.string(),
                                          shown.error());
    auto opened = open_path(absolute.parent_path().string());
    if (!opened)
      return std::unexpected(fmt::format("ShowItems: {}; the folder: {}", shown.error(), opened.error()));
    return {};
  }
};

}  // namespace

Opener& desktop_opener() {
  static DesktopOpener opener;
  return opener;
}

}  // namespace kelbo::shell
