/*
 * Collects the user's folders from GLib and fills the gaps with folders found under home;
 * separately, it splits the list of folders for a test run. Null and empty answers from GLib both
 * become absent values, and with_conventional_folders fills only those, so a folder the system
 * names is kept even if it is not on disk.
 */
#include "platform/known_folders.hpp"

#include <glib.h>

#include <filesystem>
#include <system_error>

namespace kelbo {
namespace {

std::optional<std::string> text(const char* value) {
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::string_view trim_blanks(std::string_view text) {
  const char* blanks = " \t\n\r\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // The second search cannot fail, because a character that is not blank was already found: " a "
  // gives first 1, last 1 and a length of 1.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

KnownFolders with_conventional_folders(KnownFolders known) {
  if (!known.home) return known;
  const std::pair<std::optional<std::string>*, const char*> folders[] = {
      {&known.desktop, "Desktop"},     {&known.documents, "Documents"}, {&known.downloads, "Downloads"},
      {&known.pictures, "Pictures"},   {&known.videos, "Videos"},       {&known.music, "Music"},
  };
  for (const auto& [folder, name] : folders) {
    if (*folder) continue;
    // Both "/home/ana" and "/home/ana/" lead to "/home/ana/Music", without a doubled slash.
    std::string candidate = *known.home + (known.home->ends_with('/') ? "" : "/") + name;
    if (is_folder(candidate)) *folder = std::move(candidate);
  }
  return known;
}

KnownFolders system_known_folders() {
  // GLib keeps the user directories from its first read; the file may have changed since.
  g_reload_user_special_dirs_cache();
  // The strings belong to GLib, so each is copied at once, after the reload above.
  return with_conventional_folders({
      .home = text(g_get_home_dir()),
      .desktop = text(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP)),
      .documents = text(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)),
      .downloads = text(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)),
      .pictures = text(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)),
      .videos = text(g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS)),
      .music = text(g_get_user_special_dir(G_USER_DIRECTORY_MUSIC)),
  });
}

std::vector<std::string> test_root_folders(std::string_view kelbo_roots) {
  std::vector<std::string> folders;
  while (true) {
    auto semicolon = kelbo_roots.find(';');
    // Without a semicolon the count is npos and the piece is all that remains. "/a; ;/b" gives
    // "/a" and "/b", so a position in the result can differ from the position in the list.
    auto piece = trim_blanks(kelbo_roots.substr(0, semicolon));
    if (!piece.empty()) folders.emplace_back(piece);
    if (semicolon == std::string_view::npos) return folders;
    kelbo_roots.remove_prefix(semicolon + 1);
  }
}

}  // namespace kelbo
