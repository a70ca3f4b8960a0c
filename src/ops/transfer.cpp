#include "ops/transfer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "platform/regular_file.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "kelbo_lib::ops";
constexpr int kCopyNameTries = 8;
constexpr std::string_view kUserXattrPrefix = "user.";

std::error_code last_errno() { return {errno, std::generic_category()}; }

bool copy_moves_forced() { return std::getenv("KELBO_ROOTS") && std::getenv("KELBO_TEST_COPY_MOVES"); }

// The user's own attributes, among them the download stamp. A target file system that cannot
// hold them takes the copy without them: the mover notices the lost stamp afterwards.
void copy_user_xattrs(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size();) {
    std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!name.starts_with(kUserXattrPrefix)) continue;
    ssize_t length = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    length = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (length < 0) continue;
    (void)::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(length), 0);
  }
}

// Copies `src` to a new file at `copy`, which must not exist yet (O_EXCL): the bytes, the mode,
// the user attributes and the times, flushed to the disk before it answers. A copy that fails
// after it was created is removed again. A drive without Unix permissions (FAT, exFAT) refuses
// the mode: the copy goes on without it, as it goes on without the attributes.
std::optional<std::error_code> copy_to_new_file(const fs::path& src, const fs::path& copy) {
  // Only a regular file is copied: a pipe would block the copy, and a link's target is not the
  // file that is moving.
  auto opened = platform::open_regular_file(src, platform::Links::Refuse);
  if (!opened) return opened.error();
  platform::FileDescriptor from = std::move(*opened);
  struct stat facts {};
  if (::fstat(from.get(), &facts) != 0) return last_errno();
  platform::FileDescriptor to(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!to) return last_errno();

  auto failed = [&](std::error_code error) {
    (void)to.close();
    remove_copy(copy);
    return error;
  };
  if (auto error = platform::copy_bytes(from.get(), to.get())) return failed(*error);
  if (::fchmod(to.get(), facts.st_mode & 07777) != 0)
    log::target(kLogTarget).debug("transfer: the copy could not keep its permissions ({})", std::strerror(errno));
  copy_user_xattrs(from.get(), to.get());
  const struct timespec times[2] = {facts.st_atim, facts.st_mtim};
  if (::futimens(to.get(), times) != 0) return failed(last_errno());
  if (::fsync(to.get()) != 0) return failed(last_errno());
  if (auto closed = to.close()) return failed(*closed);
  return std::nullopt;
}

// Makes the name the copy took durable before the original goes. A file system that cannot
// flush a folder loses nothing by the refusal: the copy's bytes are already on the disk.
void flush_folder(const fs::path& folder) {
  platform::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

std::optional<std::uint64_t> size_of(const fs::path& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.st_size);
}

// The last way to rename without replacing, for file systems that know neither the no-replace
// flag nor hard links: an empty file made exclusively takes the name first, so a file that is
// there (or arrives before it) is never replaced; the rename then replaces only that empty file.
std::expected<void, std::error_code> rename_onto_reserved_name(const fs::path& from, const fs::path& to) {
  struct stat facts {};
  if (::lstat(from.c_str(), &facts) != 0) return std::unexpected(last_errno());
  // A folder cannot replace a file: nothing is reserved for it, it is renamed when the name is free.
  if (S_ISDIR(facts.st_mode)) {
    if (::lstat(to.c_str(), &facts) == 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(last_errno());
    return {};
  }
  platform::FileDescriptor reserved(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!reserved) return std::unexpected(last_errno());
  (void)reserved.close();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    auto error = last_errno();
    ::unlink(to.c_str());
    return std::unexpected(error);
  }
  return {};
}

fs::path partial_copy_name(const fs::path& dst) {
  return free_name(dst.parent_path() / (std::string(kPartialCopyPrefix) + dst.filename().native()));
}

// The copy path: a checked copy beside the target that takes the target's name, then the
// original removed, or the copy taken back out when the original cannot be removed.
Result<void> copy_across(const fs::path& src, const fs::path& dst, const CopyMade& copy_made) {
  auto& log = log::target(kLogTarget);
  const auto kind = kind_phrase(src.native());
  struct stat facts {};
  if (::stat(src.c_str(), &facts) != 0) return std::unexpected(move_error(last_errno(), src, dst));
  const auto size = static_cast<std::uint64_t>(facts.st_size);

  std::optional<fs::path> copy;
  for (int attempt = 0; attempt < kCopyNameTries && !copy; ++attempt) {
    auto candidate = partial_copy_name(dst);
    auto error = copy_to_new_file(src, candidate);
    if (!error) {
      copy = std::move(candidate);
    } else if (*error != std::errc::file_exists) {
      return std::unexpected(move_error(*error, src, dst));
    }
  }
  if (!copy) {
    log.warn("transfer: no free temporary name beside the destination of {}", kind);
    return std::unexpected(AppError(ErrorCode::Io, messages::kChangeFailed, path_text(src)));
  }

  auto copied = size_of(*copy);
  if (copied != size) {
    log.warn("transfer: the copy of {} came out at {} bytes, not {}; the original stays", kind,
             copied ? fmt::format("Some({})", *copied) : std::string("None"), size);
    remove_copy(*copy);
    return std::unexpected(AppError(ErrorCode::Io, messages::kCopyIncomplete, path_text(src)));
  }
  if (copy_made)
    if (auto identity = file_identity(*copy)) copy_made(*identity);

  if (auto placed = rename_path(*copy, dst); !placed) {
    remove_copy(*copy);
    return std::unexpected(move_error(placed.error(), src, dst));
  }
  flush_folder(dst.parent_path());

  if (::unlink(src.c_str()) != 0) {
    auto error = last_errno();
    log.warn("transfer: the original {} could not be removed after the copy, so the copy is taken back out", kind);
    log.debug("transfer: {} stays where it was", path_text(src));
    if (!remove_copy(dst)) log.error("transfer: a second copy of {} stayed beside the original", kind);
    return std::unexpected(move_error(error, src, dst));
  }
  return {};
}

}  // namespace

std::optional<std::string> file_identity(const fs::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  return fmt::format("{}:{}:{}:{}.{:09}", static_cast<std::uint64_t>(facts.st_dev),
                     static_cast<std::uint64_t>(facts.st_ino), static_cast<std::int64_t>(facts.st_size),
                     static_cast<std::int64_t>(facts.st_mtim.tv_sec), static_cast<long>(facts.st_mtim.tv_nsec));
}

std::expected<void, std::error_code> rename_path(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel does not know the call.
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_errno());
  if (::link(from.c_str(), to.c_str()) != 0) {
    // EPERM and EOPNOTSUPP: a file system without hard links (FAT, exFAT).
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return std::unexpected(last_errno());
    return rename_onto_reserved_name(from, to);
  }
  if (::unlink(from.c_str()) != 0) {
    auto error = last_errno();
    ::unlink(to.c_str());  // the second name goes again; the file stays where it was
    return std::unexpected(error);
  }
  return {};
}

AppError move_error(std::error_code error, const fs::path& src, const fs::path& dst) {
  const auto& path = error == std::errc::file_exists ? dst : src;
  return io_error(error).with_path(path_text(path));
}

bool remove_copy(const fs::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  const std::string reason = std::strerror(errno);
  auto& log = log::target(kLogTarget);
  log.warn("transfer: a copy Kelbo made could not be removed ({})", reason);
  log.debug("transfer: the copy is {}", path_text(path));
  return false;
}

Result<void> transfer(const fs::path& src, const fs::path& dst, const CopyMade& copy_made) {
  struct stat taken {};
  if (::stat(dst.c_str(), &taken) == 0)
    return std::unexpected(AppError(ErrorCode::AlreadyExists, messages::kAlreadyExists, path_text(dst)));

  std::error_code folders_error;
  fs::create_directories(dst.parent_path(), folders_error);
  if (folders_error) return std::unexpected(io_error(folders_error));

  if (!copy_moves_forced()) {
    auto renamed = rename_path(src, dst);
    if (renamed) return {};
    if (renamed.error() != std::errc::cross_device_link) return std::unexpected(move_error(renamed.error(), src, dst));
  }
  return copy_across(src, dst, copy_made);
}

}  // namespace kelbo
