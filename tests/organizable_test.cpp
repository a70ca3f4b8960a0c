#include <gtest/gtest.h>

#include "organize/organizable.hpp"

namespace kelbo {
namespace {

TEST(IsOrganizable, ProgramsShortcutsArchivesAndTemporaryFilesStay) {
  // The Windows kinds, this desktop's launchers and shell scripts, and its installers and archives.
  for (const char* ext : {"js", "7z", "lnk", "url", "ini", "pif", "exe", "msi", "bat", "cmd", "ps1", "vbs", "jse", "wsf",
                          "hta", "scr", "com", "reg", "htm", "zip", "rar", "tmp", "html", "part", "download",
                          "crdownload", "desktop", "sh", "deb", "rpm", "appimage", "run", "flatpak", "flatpakref",
                          "flatpakrepo", "snap", "iso", "tar", "tgz", "tbz", "tbz2", "txz", "tzst", "gz", "xz", "bz2",
                          "zst", "lz", "lzma"})
    EXPECT_FALSE(is_organizable("x", ext, false)) << ext;
  // The extension is compared as given: callers lower-case it first.
  for (const char* ext : {"pdf", "docx", "", "EXE", "AppImage", "jpg", "txt", "mp3"})
    EXPECT_TRUE(is_organizable("x", ext, false)) << ext;
  EXPECT_FALSE(is_organizable("Desktop.INI", "ini", false));
  EXPECT_FALSE(is_organizable("DESKTOP.ini", "whatever", false));
  EXPECT_TRUE(is_organizable("desktop.ini.bak", "bak", false));
  // A program without a program extension stays by the caller's program fact.
  EXPECT_FALSE(is_organizable("setup-tool", "", true));
  EXPECT_TRUE(is_organizable("setup-tool", "", false));
}

}  // namespace
}  // namespace kelbo
