#pragma once
// A temp folder whose "Desktop" and "Documents" are the roots, for tests of commands that take
// paths from the page.

#include <filesystem>

#include "paths/paths.hpp"
#include "support/temp_folder.hpp"

namespace kelbo::testing {

struct RootsSandbox {
  TempFolder temp;
  std::filesystem::path desktop = temp / "Desktop";
  std::filesystem::path documents = temp / "Documents";
  Roots roots;

  RootsSandbox() {
    std::filesystem::create_directories(desktop);
    std::filesystem::create_directories(documents);
    roots.desktop = desktop.string();
    roots.documents = documents.string();
  }
};

}  // namespace kelbo::testing
