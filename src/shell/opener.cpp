#include "shell/opener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "config/app_context.hpp"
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

// Kelbo's own desktop entries (the program, and "Move to Kelbo" as older set-ups installed it with
// file types) never open a file: Move to Kelbo would file it away instead of showing it.
bool is_kelbo_entry(GAppInfo* app) {
  const char* id = g_app_info_get_id(app);
  return id && std::string_view(id).starts_with(kIdentifier);
}

// The first program that is not Kelbo's own among those in the list, with a reference of its own.
GAppInfo* first_other_program(GList* programs) {
  GAppInfo* chosen = nullptr;
  for (GList* item = programs; item && !chosen; item = item->next)
    if (!is_kelbo_entry(G_APP_INFO(item->data))) chosen = G_APP_INFO(g_object_ref(item->data));
  g_list_free_full(programs, g_object_unref);
  return chosen;
}

// The program the desktop would pick for the file's type (its default, then the others that
// declare the type, then those of its parent types), passing over Kelbo's own entries.
std::expected<GAppInfo*, std::string> program_for(GFile* file) {
  GError* error = nullptr;
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                      &error);
  if (!info) return std::unexpected(take_message(error));
  const std::string type = g_file_info_get_content_type(info) ? g_file_info_get_content_type(info) : "";
  g_object_unref(info);
  if (type.empty()) return std::unexpected("the file's type is not known");
  GAppInfo* program = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (program && is_kelbo_entry(program)) g_clear_object(&program);
  if (!program) program = first_other_program(g_app_info_get_recommended_for_type(type.c_str()));
  if (!program) program = first_other_program(g_app_info_get_fallback_for_type(type.c_str()));
  if (!program) return std::unexpected(fmt::format("no program opens {}", type));
  return program;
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
    GFile* file = g_file_new_for_path(path.c_str());
    auto program = program_for(file);
    if (!program) {
      g_object_unref(file);
      return std::unexpected(program.error());
    }
    GList files{file, nullptr, nullptr};
    GError* error = nullptr;
    const bool launched = g_app_info_launch(*program, &files, nullptr, &error);
    g_object_unref(*program);
    g_object_unref(file);
    if (!launched) return std::unexpected(take_message(error));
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
