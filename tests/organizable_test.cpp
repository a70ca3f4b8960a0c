#include <gtest/gtest.h>

#include "organize/organizable.hpp"

namespace kelbo {
namespace {

TEST(IsOrganizable, ProgramsShortcutsArchivesAndTemporaryFilesStay) {
  // The Windows kinds, and this desktop's launchers and shell scripts.
  for (const char* ext : {"js", "7z", "lnk", "url", "ini", "pif", "exe", "msi", "bat", "cmd", "ps1", "vbs", "jse", "wsf",
                          "hta", "scr", "com", "reg", "htm", "zip", "rar", "tmp", "html", "part", "download",
                          "crdownload", "desktop", "sh"})
    EXPECT_FALSE(is_organizable("x", ext)) << ext;
  // The extension is compared as given: callers lower-case it first.
  for (const char* ext : {"pdf", "docx", "gz", "", "EXE", "jpg"}) EXPECT_TRUE(is_organizable("x", ext)) << ext;
  EXPECT_FALSE(is_organizable("Desktop.INI", "ini"));
  EXPECT_FALSE(is_organizable("DESKTOP.ini", "whatever"));
  EXPECT_TRUE(is_organizable("desktop.ini.bak", "bak"));
}

}  // namespace
}  // namespace kelbo
