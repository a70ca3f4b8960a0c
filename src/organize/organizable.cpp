#include "organize/organizable.hpp"

namespace kelbo {
namespace {

// The Windows kinds, plus this desktop's own launchers (.desktop, the shortcut of Linux desktops)
// and shell scripts, which stop working or vanish from the desktop when moved.
constexpr std::string_view kStaysWhereItIs[] = {
    "desktop", "sh",
    "js",  "7z",  "lnk", "url", "ini", "pif", "exe", "msi", "bat",  "cmd",  "ps1",      "vbs",       "jse",
    "wsf", "hta", "scr", "com", "reg", "htm", "zip", "rar", "tmp", "html", "part", "download", "crdownload",
};

bool is_desktop_ini(std::string_view name) {
  constexpr std::string_view kName = "desktop.ini";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

bool is_organizable(std::string_view name, std::string_view ext, bool program) {
  if (program) return false;
  for (auto excluded : kStaysWhereItIs)
    if (ext == excluded) return false;
  return !is_desktop_ini(name);
}

}  // namespace kelbo
