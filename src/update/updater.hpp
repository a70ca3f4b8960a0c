#pragma once
// The updater component: asks the update manifest whether a newer version is out, downloads the
// package it names and verifies its signature before anyone sees its bytes, and hands verified
// bytes to the installer.
//
// The manifest ("latest.json") is a JSON object: "version" (the announced version), "notes"
// (text, optional), "url" (the package's address) and "signature" (Base64 of the package's
// minisign signature file).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "update/update_failure.hpp"

namespace kelbo::update {

struct UpdaterConfig {
  std::string endpoint;          // the manifest's address
  std::string public_key;        // Base64 of the minisign public key file
  std::string running_version;   // the program's own version
  long timeout_seconds = 20;     // every request gives up after this
  std::string protocols = "https";  // the only schemes requests and redirects may use
};

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// Runs a verified package. On success the program is about to be replaced and started again.
class Installer {
 public:
  virtual ~Installer() = default;
  virtual UpdateOutcome<void> install(const std::string& package) = 0;
};

// What the program registers at start for the update commands.
struct UpdaterSetup {
  UpdaterConfig config;
  std::shared_ptr<Installer> installer;
};

// Whether an announced version counts as newer than the running one.
using VersionTest = std::function<bool(const std::string& announced, const std::string& running)>;

// Semantic versions ("1.2.3", an optional leading "v", an optional "-pre-release" and "+build"):
// numerically by major, minor and patch; a pre-release comes before its release. Nothing that
// cannot be read counts as newer.
bool is_newer_version(const std::string& announced, const std::string& running);

struct Updater {
  UpdaterConfig config;
  VersionTest newer = is_newer_version;
};

// Fetches the manifest; nothing when the announced version is not newer.
UpdateOutcome<std::optional<AvailableUpdate>> check(const Updater& updater);

// Fetches the package (Accept: application/octet-stream) and answers its bytes only once its
// signature verifies against the configured key.
UpdateOutcome<std::string> download(const Updater& updater, const AvailableUpdate& update);

// The Debian package installer: the verified bytes are written to a new private folder under
// `work_folder` under a fixed name, installed with `pkexec dpkg -i` (no shell), and on success
// `restart` is called so that the new version starts.
std::shared_ptr<Installer> debian_installer(std::string work_folder, std::function<void()> restart);

}  // namespace kelbo::update
