#include "platform/file_steps.hpp"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kelbo::platform {
namespace {

namespace fs = std::filesystem;

std::atomic<const FileStepSeam*> installed_seam = nullptr;

std::error_code last_error() { return {errno, std::generic_category()}; }

void before(FileStep step, const fs::path& name) {
  const auto* seam = installed_seam.load();
  if (seam && seam->before) seam->before(step, name);
}

bool no_replace_refused() {
  const auto* seam = installed_seam.load();
  return seam && seam->refuse_no_replace;
}

bool hard_links_refused() {
  const auto* seam = installed_seam.load();
  return seam && seam->refuse_hard_links;
}

int link_at(const NameIn& from, const NameIn& to) {
  if (!hard_links_refused()) return ::linkat(from.folder, from.name.c_str(), to.folder, to.name.c_str(), 0);
  errno = EPERM;
  return -1;
}

// The last way to rename without replacing, for file systems that know neither the no-replace
// flag nor hard links: an empty file made exclusively takes the name first, so a file that is
// there (or arrives before it) is never replaced; the rename then replaces only that empty file.
std::expected<void, std::error_code> rename_onto_placeholder(const NameIn& from, const NameIn& to,
                                                             const std::function<void()>& before_placeholder) {
  struct stat facts {};
  if (::fstatat(from.folder, from.name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_error());
  // A folder cannot replace a file: nothing holds the name for it, it is renamed when the name is free.
  if (S_ISDIR(facts.st_mode)) {
    if (::fstatat(to.folder, to.name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0)
      return std::unexpected(std::make_error_code(std::errc::file_exists));
    if (::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) != 0) return std::unexpected(last_error());
    return {};
  }
  if (before_placeholder) before_placeholder();
  before(FileStep::Placeholder, to.name);
  FileDescriptor placeholder(
      ::openat(to.folder, to.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!placeholder) return std::unexpected(last_error());
  (void)placeholder.close();
  if (::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) != 0) {
    auto error = last_error();
    ::unlinkat(to.folder, to.name.c_str(), 0);
    return std::unexpected(error);
  }
  return {};
}

}  // namespace

const FileStepSeam* set_file_step_seam(const FileStepSeam* seam) { return installed_seam.exchange(seam); }

std::expected<FileDescriptor, std::error_code> open_folder(const fs::path& path, bool create_missing) {
  if (!path.is_absolute()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // O_PATH: a folder on the way needs no read permission to be passed through.
  constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  FileDescriptor at(::open("/", kStep));
  if (!at) return std::unexpected(last_error());
  for (const auto& name : path.relative_path()) {
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    int next = ::openat(at.get(), name.c_str(), kStep);
    if (next < 0 && errno == ENOENT && create_missing) {
      if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(last_error());
      next = ::openat(at.get(), name.c_str(), kStep);
    }
    if (next < 0) return std::unexpected(last_error());
    at = FileDescriptor(next);
  }
  // Read access for the folder's flush; without it the folder is still usable for names.
  FileDescriptor readable(::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (readable) return readable;
  return at;
}

std::optional<std::error_code> flush_file(int fd, const fs::path& name) {
  before(FileStep::FlushFile, name);
  if (::fsync(fd) != 0) return last_error();
  return std::nullopt;
}

void flush_folder(int folder, const fs::path& name) {
  before(FileStep::FlushFolder, name);
  ::fsync(folder);
}

std::optional<std::error_code> remove_file(const NameIn& file) {
  before(FileStep::Remove, file.name);
  if (::unlinkat(file.folder, file.name.c_str(), 0) != 0) return last_error();
  return std::nullopt;
}

std::expected<void, std::error_code> rename_no_replace(const NameIn& from, const NameIn& to,
                                                       const std::function<void()>& before_placeholder) {
  before(FileStep::Rename, to.name);
  if (no_replace_refused()) {
    errno = EINVAL;
  } else if (::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel does not know the call.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  if (link_at(from, to) != 0) {
    // EPERM and EOPNOTSUPP: a file system without hard links (FAT, exFAT), or a folder.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return std::unexpected(last_error());
    return rename_onto_placeholder(from, to, before_placeholder);
  }
  if (::unlinkat(from.folder, from.name.c_str(), 0) != 0) {
    auto error = last_error();
    ::unlinkat(to.folder, to.name.c_str(), 0);  // the second name goes again; the file stays where it was
    return std::unexpected(error);
  }
  return {};
}

}  // namespace kelbo::platform
