#pragma once
// What a build of the program fixes besides its code: its version and where its updates come
// from. The released program takes them from the CMake settings (config/release_build.cpp); a
// test build of the update path links its own definition ahead of the library's
// (tests/CMakeLists.txt), and only it sets the fields marked so.

#include <chrono>
#include <string>

namespace kelbo {

struct BuildSettings {
  std::string version;
  std::string update_endpoint;    // the manifest's HTTPS address
  std::string update_public_key;  // Base64 of the minisign public key file
  // Test builds only: the one certificate authority trusted for updates (empty: the system's),
  // a shorter stall time-out for downloads (zero: the updater's own), and WebDriver automation
  // outside test mode, since test mode never installs an update.
  std::string update_ca_file;
  std::chrono::milliseconds update_stall{0};
  bool automation = false;

  // Built with an update address and key: only then does the program ask for updates.
  bool checks_for_updates() const { return !update_endpoint.empty() && !update_public_key.empty(); }
};

const BuildSettings& build_settings();

}  // namespace kelbo
