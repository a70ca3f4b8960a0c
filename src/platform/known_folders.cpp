#include "platform/known_folders.hpp"

#include <glib.h>

namespace kelbo {
namespace {

std::optional<std::string> text(const char* value) {
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

KnownFolders system_known_folders() {
  // GLib keeps the user directories from its first read; the file may have changed since.
  g_reload_user_special_dirs_cache();
  return {
      .home = text(g_get_home_dir()),
      .desktop = text(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP)),
      .documents = text(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)),
      .downloads = text(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)),
      .pictures = text(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)),
      .videos = text(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS)),
      .music = text(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC)),
  };
}

}  // namespace kelbo
