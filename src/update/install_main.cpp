// kelbo-install-update <package.deb> <version>: installs a Kelbo update as root (see
// update/install_helper.hpp). It is run by the program, through pkexec for a normal user, with the
// package it downloaded (its signature beside it as <package.deb>.minisig) and the version that was
// announced. Exit status 0: installed; 2: not called that way; any other: the kind of failure
// (update::helper_status). The reason of a failure is the last line on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/build_settings.hpp"
#include "update/install_helper.hpp"

namespace {

constexpr const char* kStagingRoot = "/var/cache/kelbo";
constexpr std::uint64_t kPackageCap = 256ull * 1024 * 1024;

int refuse(const kelbo::update::UpdateFailure& failure) {
  std::fprintf(stderr, "kelbo-install-update: %s\n", failure.text.c_str());
  return kelbo::update::helper_status(failure.kind);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelbo::update;
  // The key is the one built into this program; nothing of the caller's environment is kept.
  const std::string public_key = kelbo::build_settings().update_public_key;
  ::clearenv();
  ::setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
  ::umask(022);
  if (argc != 3) {
    std::fprintf(stderr, "usage: kelbo-install-update <package.deb> <version>\n");
    return 2;
  }
  const std::string package = argv[1];
  const std::string version = argv[2];
  if (::geteuid() != 0) return refuse({FailureKind::Other, "installing needs root"});
  if (public_key.empty()) return refuse({FailureKind::Other, "this build has no update key"});

  auto staged = stage_package(package, kStagingRoot, kPackageCap);
  if (!staged) return refuse(staged.error());
  if (auto verified = verify_staged(*staged, public_key, version); !verified) return refuse(verified.error());
  // Only the verified copy is read for its fields, and only it is installed.
  auto fields = package_fields(staged->file());
  if (!fields) return refuse(fields.error());
  auto installed = installed_version();
  if (!installed) return refuse(installed.error());
  if (auto checked = check_package(*fields, version, *installed); !checked) return refuse(checked.error());
  if (auto done = apt_install(staged->file()); !done) return refuse(done.error());
  return 0;
}
