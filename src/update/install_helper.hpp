#pragma once
// The privileged step of an update: kelbo-install-update, a small program run as root (through
// pkexec for a normal user), installs a package the program downloaded and verified. The folder
// the program downloaded into belongs to the user, so any program of hers could swap the package
// between the program's check and the install; the helper therefore trusts nothing it is given but
// the package's path and the version it was announced as. It copies the package and its signature
// into a folder only root can write, checks the copy against the key built into the helper itself
// (the signature, the version the signature names, the package's own name and version, and that
// the version is newer than the one installed), and only then has apt install the copy, which
// fetches what the package depends on or refuses it before anything is unpacked.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "update/update_failure.hpp"

namespace kelbo::update {

// The helper's exit status for a failure of each kind (besides 0, installed, and 2, not called
// as documented): 3 the package failed a check (the signature group), 4 anything that may pass
// (no copy, apt failed, not run as root), 5 the announced version is installed already, 6 the
// package is older than the installed one, 7 apt refused it for what it needs.
int helper_status(FailureKind kind);
// The kind of failure an exit status of the helper stands for.
FailureKind helper_failure(int status);

// Where the program puts a package's signature file for the helper: beside the package.
std::string signature_path(const std::string& package);

// The helper that belongs to the program at `program`: the installed layout's
// <prefix>/libexec/kelbo/kelbo-install-update when it is there, else the one beside the program
// (a build folder).
std::string install_helper_for(const std::filesystem::path& program);

// A package and its signature copied into a folder of their own under the staging root, held
// under the staging root's lock; both go when this does.
class StagedPackage {
 public:
  StagedPackage(int root_lock, std::string folder) : root_lock_(root_lock), folder_(std::move(folder)) {}
  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&&) = delete;
  ~StagedPackage();

  std::string file() const { return folder_ + "/kelbo-update.deb"; }
  std::string signature;  // the signature file's text, read once

 private:
  int root_lock_;
  std::string folder_;
};

// Copies `package` (a regular file, at most `cap` bytes, not reached through a link at its end)
// and its signature file beside it into a new folder under `staging_root`, which is made when
// missing and must belong to this user and be writable by no one else. One helper at a time
// stages: a later one waits for the lock, and what a helper cut short left behind goes first.
UpdateOutcome<StagedPackage> stage_package(const std::string& package, const std::filesystem::path& staging_root,
                                           std::uint64_t cap);

// The copy is the file signed by `public_key`, and its signature names exactly `version`.
UpdateOutcome<void> verify_staged(const StagedPackage& staged, std::string_view public_key, const std::string& version);

// What a Debian package says of itself.
struct PackageFields {
  std::string package;
  std::string version;
};

// The verified package is Kelbo at `version`, which is newer than the installed Kelbo: another
// package or version is a failure of the signature group; the installed version again, or an
// older one, a failure of its own kind.
UpdateOutcome<void> check_package(const PackageFields& fields, const std::string& version,
                                  const std::optional<std::string>& installed);

// dpkg's answers: the fields of a package file, and the version of Kelbo installed (none when it
// is not installed and configured).
UpdateOutcome<PackageFields> package_fields(const std::string& file);
UpdateOutcome<std::optional<std::string>> installed_version();

// `apt-get install` of the package file, without questions and never removing another package.
// A package whose dependencies this computer cannot get is a failure of its own kind.
UpdateOutcome<void> apt_install(const std::string& file);

// How apt-get's failure reads (its exit status and output): what the package needs cannot be
// had, or anything else.
UpdateFailure apt_failure(int status, std::string_view output);

}  // namespace kelbo::update
