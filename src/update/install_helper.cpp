#include "update/install_helper.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "platform/regular_file.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace kelbo::update {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSignatureCap = 64 * 1024;
constexpr const char* kPackageName = "kelbo";

// The helper's exit statuses, one per kind of failure it can have.
constexpr struct {
  FailureKind kind;
  int status;
} kHelperStatuses[] = {
    {FailureKind::Signature, 3}, {FailureKind::Other, 4},             {FailureKind::AlreadyInstalled, 5},
    {FailureKind::Older, 6},     {FailureKind::MissingDependency, 7},
};

// Copies the regular file `from` (a link at its end refused) into a new file `to`: as many bytes
// as it held when opened, at most `cap`, so that a file someone goes on writing cannot keep the
// copy growing.
UpdateOutcome<void> copy_regular(const std::string& from, const std::string& to, std::uint64_t cap) {
  auto source = platform::open_regular_file(from, platform::Links::Refuse);
  if (!source) {
    if (source.error() == platform::not_a_regular_file()) return other_failure(fmt::format("{} is not a regular file", from));
    return other_failure(fmt::format("{} could not be read ({})", from, source.error().message()));
  }
  struct stat st {};
  if (::fstat(source->get(), &st) != 0) return other_failure(fmt::format("{} could not be read", from));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cap) return other_failure(fmt::format("{} is larger than {} bytes", from, cap));
  platform::FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return other_failure(fmt::format("{} could not be made ({})", to, std::strerror(errno)));
  std::array<char, 64 * 1024> buffer{};
  for (std::uint64_t left = size; left > 0;) {
    const ssize_t got = ::read(source->get(), buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return other_failure(fmt::format("{} could not be read ({})", from, std::strerror(errno)));
    if (got == 0) break;  // it became shorter: the copy will not verify
    if (auto error = platform::write_bytes(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))))
      return other_failure(fmt::format("{} could not be written ({})", to, error->message()));
    left -= static_cast<std::uint64_t>(got);
  }
  if (::fsync(out.get()) != 0 || out.close())
    return other_failure(fmt::format("{} could not be written ({})", to, std::strerror(errno)));
  return {};
}

struct Ran {
  bool exited = false;
  int status = -1;  // the exit status when exited
  std::string output;
  std::string reason;  // why it did not start
};

// Runs a program of the system, its output taken, in a fixed environment of its own.
Ran run_system_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const char* env[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8", "DEBIAN_FRONTEND=noninteractive",
                       nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  Ran ran;
  if (g_spawn_sync(nullptr, args.data(), const_cast<gchar**>(env), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                   &wait_status, &error)) {
    ran.exited = WIFEXITED(wait_status);
    ran.status = ran.exited ? WEXITSTATUS(wait_status) : -1;
    ran.output = std::string(out ? out : "") + (err ? err : "");
  } else {
    ran.reason = error ? error->message : "it could not start";
  }
  if (error) g_error_free(error);
  g_free(out);
  g_free(err);
  return ran;
}

// The last line of `text` that starts with `prefix`, or the last line.
std::string_view telling_line(std::string_view text, std::string_view prefix) {
  std::string_view found;
  std::string_view last;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) last = line;
    if (line.starts_with(prefix)) found = line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found.empty() ? last : found;
}

}  // namespace

std::string signature_path(const std::string& package) { return package + ".minisig"; }

std::string install_helper_for(const fs::path& program) {
  const fs::path installed = program.parent_path().parent_path() / "libexec/kelbo/kelbo-install-update";
  std::error_code error;
  if (fs::exists(installed, error)) return installed.string();
  return (program.parent_path() / "kelbo-install-update").string();
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : signature(std::move(other.signature)), root_lock_(other.root_lock_), folder_(std::move(other.folder_)) {
  other.root_lock_ = -1;
  other.folder_.clear();
}

StagedPackage::~StagedPackage() {
  if (!folder_.empty()) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  if (root_lock_ >= 0) ::close(root_lock_);
}

UpdateOutcome<StagedPackage> stage_package(const std::string& package, const fs::path& staging_root,
                                           std::uint64_t cap) {
  if (::mkdir(staging_root.c_str(), 0755) != 0 && errno != EEXIST)
    return other_failure(fmt::format("{} could not be made ({})", staging_root.string(), std::strerror(errno)));
  const int root = ::open(staging_root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0)
    return other_failure(fmt::format("{} could not be opened ({})", staging_root.string(), std::strerror(errno)));
  // Whoever else could write here could change the copy after it was checked.
  struct stat st {};
  if (::fstat(root, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(root);
    return other_failure(fmt::format("{} may be written by others", staging_root.string()));
  }
  if (::flock(root, LOCK_EX) != 0) {
    ::close(root);
    return other_failure(fmt::format("{} could not be locked ({})", staging_root.string(), std::strerror(errno)));
  }
  // Under the lock, any folder here is what a helper cut short (a kill, a power cut) left behind.
  std::error_code error;
  for (auto& left : fs::directory_iterator(staging_root, error))
    if (left.path().filename().string().starts_with("update-")) fs::remove_all(left.path(), error);
  std::string folder = (staging_root / "update-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    ::close(root);
    return other_failure(fmt::format("no folder for the copy ({})", std::strerror(errno)));
  }
  // Readable by all, so that apt can hand it to its unprivileged download step.
  ::chmod(folder.c_str(), 0755);
  StagedPackage staged(root, folder);

  if (auto copied = copy_regular(package, staged.file(), cap); !copied) return std::unexpected(copied.error());
  auto signature = platform::read_regular_file(signature_path(package), platform::Links::Refuse, kSignatureCap + 1);
  if (!signature)
    return other_failure(fmt::format("{} could not be read ({})", signature_path(package), signature.error().message()));
  if (signature->size() > kSignatureCap) return other_failure("the signature file is too large");
  staged.signature = std::move(*signature);
  return staged;
}

UpdateOutcome<void> verify_staged(const StagedPackage& staged, std::string_view public_key, const std::string& version) {
  auto signature = read_signature_file(staged.signature, public_key);
  if (!signature) return std::unexpected(signature.error());
  const auto named = signed_version(*signature);
  if (!named) return signature_failure("the signature names no version");
  if (*named != version) return signature_failure(fmt::format("the signature is for version {}, not {}", *named, version));
  return verify_file(*signature, staged.file());
}

UpdateOutcome<void> check_package(const PackageFields& fields, const std::string& version,
                                  const std::optional<std::string>& installed) {
  if (fields.package != kPackageName || fields.version != version)
    return signature_failure(
        fmt::format("the package is {} {}, not {} {}", fields.package, fields.version, kPackageName, version));
  if (!installed) return other_failure("Kelbo is not installed as a package");
  // A genuine package of the version installed is what an administrator's own upgrade leaves:
  // nothing is wrong with it, there is only nothing to do.
  if (version == *installed) return failure_of(FailureKind::AlreadyInstalled, fmt::format("{} is installed already", version));
  if (!is_newer_version(version, *installed))
    return failure_of(FailureKind::Older, fmt::format("{} is older than the installed {}", version, *installed));
  return {};
}

UpdateOutcome<PackageFields> package_fields(const std::string& file) {
  const Ran ran = run_system_program({"/usr/bin/dpkg-deb", "--show", "--showformat=${Package}\t${Version}", file});
  if (!ran.exited || ran.status != 0)
    return other_failure(fmt::format("dpkg-deb could not read the package: {}",
                                     ran.reason.empty() ? telling_line(ran.output, "dpkg-deb:") : ran.reason));
  const auto tab = ran.output.find('\t');
  if (tab == std::string::npos) return other_failure("dpkg-deb gave no version");
  return PackageFields{ran.output.substr(0, tab), ran.output.substr(tab + 1)};
}

UpdateOutcome<std::optional<std::string>> installed_version() {
  const Ran ran =
      run_system_program({"/usr/bin/dpkg-query", "--show", "--showformat=${db:Status-Abbrev}\t${Version}", kPackageName});
  if (!ran.exited) return other_failure(fmt::format("dpkg-query could not run: {}", ran.reason));
  // Not known to dpkg at all: exit status 1.
  if (ran.status != 0) return std::optional<std::string>();
  // "ii " is installed and configured; anything else is no version to update from.
  if (!ran.output.starts_with("ii ")) return std::optional<std::string>();
  const auto tab = ran.output.find('\t');
  if (tab == std::string::npos) return other_failure("dpkg-query gave no version");
  return std::optional<std::string>(ran.output.substr(tab + 1));
}

UpdateOutcome<void> apt_install(const std::string& file) {
  // apt fetches what the package depends on, or refuses it before anything is unpacked; it waits
  // a while for another installation to finish, never removes a package to make room, and keeps
  // the files an administrator changed.
  const Ran ran = run_system_program({"/usr/bin/apt-get", "install", "--yes", "--no-remove", "--quiet",
                                      "-o", "DPkg::Lock::Timeout=120", "-o", "Dpkg::Options::=--force-confdef",
                                      "-o", "Dpkg::Options::=--force-confold", file});
  if (!ran.exited) return other_failure(fmt::format("apt-get could not run: {}", ran.reason));
  if (ran.status != 0) return std::unexpected(apt_failure(ran.status, ran.output));
  return {};
}

UpdateFailure apt_failure(int status, std::string_view output) {
  // apt names the packages it cannot satisfy after this line; a retry cannot change that, while a
  // download or a lock that failed may pass another time.
  const bool unmet = output.find("The following packages have unmet dependencies:") != std::string_view::npos;
  // " kelbo : Depends: ... but it is not installable" names what cannot be had.
  const std::string unmet_line = fmt::format(" {} : ", kPackageName);
  const std::string_view telling = unmet ? telling_line(output, unmet_line) : telling_line(output, "E:");
  return {unmet ? FailureKind::MissingDependency : FailureKind::Other,
          fmt::format("apt-get could not install the package (exit status {}): {}", status, telling)};
}

int helper_status(FailureKind kind) {
  for (auto& row : kHelperStatuses)
    if (row.kind == kind) return row.status;
  return helper_status(FailureKind::Other);
}

FailureKind helper_failure(int status) {
  for (auto& row : kHelperStatuses)
    if (row.status == status) return row.kind;
  return FailureKind::Other;
}

}  // namespace kelbo::update
