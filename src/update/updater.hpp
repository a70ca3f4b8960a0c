#pragma once
// The updater component: asks the update manifest whether a newer version is out, downloads the
// package it names into a private folder and verifies its signature before anyone runs it, and
// hands the verified file to the installer, which checks it once more where only root can write
// (update/install_helper.hpp).
//
// The manifest ("latest.json") is a JSON object: "version" (the announced version), "notes"
// (text, optional), "url" (the package's address) and "signature" (Base64 of the package's
// minisign signature file, whose trusted comment names the version: "version:<version>").

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/update_failure.hpp"
#include "update/version.hpp"

namespace kelbo::update {

struct UpdaterConfig {
  std::string endpoint;          // the manifest's address
  std::string public_key;        // Base64 of the minisign public key file
  std::string running_version;   // the program's own version
  std::string download_folder;   // each download gets a new private folder in here
  long timeout_seconds = 20;     // the manifest request gives up after this
  // A package download gives up only when no byte arrived for this long: a slow line that still
  // moves may take as long as it needs.
  std::chrono::milliseconds stall_timeout{20'000};
  std::uint64_t manifest_cap = 64 * 1024;
  std::uint64_t package_cap = 256ull * 1024 * 1024;
  std::string protocols = "https";  // the only schemes requests and redirects may use
  std::string ca_file;              // empty: the system's certificate authorities

  // A build without an update address or key never asks anyone for updates.
  bool checks_for_updates() const { return !endpoint.empty() && !public_key.empty(); }
};

struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// A downloaded and verified package, its signature file beside it, in a private folder of its own,
// which goes when this does. It holds the one-download-at-a-time lock while it lives.
class DownloadedPackage {
 public:
  DownloadedPackage(std::string folder, std::string file, std::unique_lock<std::mutex> held)
      : folder_(std::move(folder)), file_(std::move(file)), held_(std::move(held)) {}
  DownloadedPackage(DownloadedPackage&& other) noexcept;
  DownloadedPackage& operator=(DownloadedPackage&&) = delete;
  ~DownloadedPackage();

  const std::string& file() const { return file_; }
  std::uint64_t size = 0;

 private:
  std::string folder_;
  std::string file_;
  std::unique_lock<std::mutex> held_;
};

// Installs a verified package file (its signature file beside it) announced as `version`.
class Installer {
 public:
  virtual ~Installer() = default;
  // The version of Kelbo the package manager has installed, which an administrator may have
  // upgraded while this copy runs; none when Kelbo is not installed as a package, or the package
  // manager cannot tell.
  virtual std::optional<std::string> installed_version() = 0;
  // Whether an install can work here at all, asked before a byte of the package is fetched.
  virtual UpdateOutcome<void> can_install() = 0;
  virtual UpdateOutcome<void> install(const std::string& package_file, const std::string& version) = 0;
};

// What the program registers at start for the update commands.
struct UpdaterSetup {
  UpdaterConfig config;
  std::shared_ptr<Installer> installer;
  // After an install, once the downloaded package is gone: starts the installed program anew.
  std::function<void()> restart;
};

// Whether an announced version counts as newer than the running one.
using VersionTest = std::function<bool(const std::string& announced, const std::string& running)>;

struct Updater {
  UpdaterConfig config;
  VersionTest newer = is_newer_version;
};

// Removes what downloads cut short (a crash, a kill, a power cut) left in the download folder.
void sweep_downloads(const std::string& download_folder);

// Fetches the manifest; nothing when the announced version is not newer.
UpdateOutcome<std::optional<AvailableUpdate>> check(const Updater& updater);

// First the signature: made by the configured key and naming exactly the announced version, or
// nothing is fetched. Then the package (Accept: application/octet-stream), streamed into a new
// private folder under the download folder, at most `package_cap` bytes; it is answered only once
// the file verifies. On any failure the folder is gone again. One download (and its package) at
// a time: a later one waits.
UpdateOutcome<DownloadedPackage> download(const Updater& updater, const AvailableUpdate& update);

// How the program runs the root helper (kelbo-install-update): through `pkexec`, which asks for
// the administrator's password, or, when the program already runs as root, directly.
struct HelperRoute {
  std::string helper;
  std::optional<std::string> pkexec;  // none: run the helper directly
};
// The route for this process: /usr/bin/pkexec unless it runs as root.
HelperRoute helper_route(std::string helper);

// The Debian package installer: the root helper on the verified file, by its route, with no
// shell. The helper's exit status tells the kind of a failure (install_helper.hpp); pkexec's own
// tell a password dialog that was closed from no way to ask the administrator at all.
std::shared_ptr<Installer> debian_installer(HelperRoute route);

}  // namespace kelbo::update
