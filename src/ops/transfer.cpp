#include "ops/transfer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "platform/file_steps.hpp"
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

// Where a rename can reach: the file system and the mount that hold a path. A rename fails with
// EXDEV across either, even between two mounts of one file system.
struct Place {
  dev_t device;
  std::uint64_t mount;
  bool operator==(const Place&) const = default;
};

std::optional<Place> place_of(const fs::path& path) {
  struct statx facts {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &facts) != 0) return std::nullopt;
  const std::uint64_t mount = facts.stx_mask & STATX_MNT_ID ? facts.stx_mnt_id : 0;
  return Place{makedev(facts.stx_dev_major, facts.stx_dev_minor), mount};
}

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

std::optional<struct stat> facts_in(const platform::NameIn& file) {
  struct stat facts {};
  if (::fstatat(file.folder, file.name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return facts;
}

bool remove_copy_in(const platform::NameIn& copy, const fs::path& shown) {
  if (::unlinkat(copy.folder, copy.name.c_str(), 0) == 0 || errno == ENOENT) return true;
  const std::string reason = std::strerror(errno);
  auto& log = log::target(kLogTarget);
  log.warn("transfer: a copy Kelbo made could not be removed ({})", reason);
  log.debug("transfer: the copy is {}", path_text(shown));
  return false;
}

// Copies `src` to the new name `copy` in an open folder, a name that must not exist yet (O_EXCL):
// the bytes, the mode, the user attributes and the times, flushed to the disk before it answers.
// A copy that fails after it was created is removed again. A drive without Unix permissions (FAT,
// exFAT) refuses the mode: the copy goes on without it, as it goes on without the attributes.
std::optional<std::error_code> copy_to_new_file(const platform::NameIn& src, const platform::NameIn& copy,
                                                const fs::path& shown) {
  // Only a regular file is copied: a pipe would block the copy, and a link's target is not the
  // file that is moving.
  auto opened = platform::open_regular_file(src.folder, src.name, platform::Links::Refuse);
  if (!opened) return opened.error();
  platform::FileDescriptor from = std::move(*opened);
  struct stat facts {};
  if (::fstat(from.get(), &facts) != 0) return last_errno();
  platform::FileDescriptor to(
      ::openat(copy.folder, copy.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!to) return last_errno();

  auto failed = [&](std::error_code error) {
    (void)to.close();
    remove_copy_in(copy, shown);
    return error;
  };
  if (auto error = platform::copy_bytes(from.get(), to.get())) return failed(*error);
  if (::fchmod(to.get(), facts.st_mode & 07777) != 0)
    log::target(kLogTarget).debug("transfer: the copy could not keep its permissions ({})", std::strerror(errno));
  copy_user_xattrs(from.get(), to.get());
  const struct timespec times[2] = {facts.st_atim, facts.st_mtim};
  if (::futimens(to.get(), times) != 0) return failed(last_errno());
  if (auto error = platform::flush_file(to.get(), copy.name)) return failed(*error);
  if (auto closed = to.close()) return failed(*closed);
  return std::nullopt;
}

// The copy path, from the open source folder into the open target folder: a checked copy beside
// the target that takes the target's name, then the original removed, or the copy taken back out
// when the original cannot be removed.
Result<void> copy_across(const fs::path& src, const platform::NameIn& original, const fs::path& dst, int folder,
                         const StepNotes& notes) {
  auto& log = log::target(kLogTarget);
  const auto kind = kind_phrase(src.native());
  struct stat facts {};
  if (::fstatat(original.folder, original.name.c_str(), &facts, 0) != 0)
    return std::unexpected(move_error(last_errno(), src, dst));
  const auto size = static_cast<std::uint64_t>(facts.st_size);

  std::optional<fs::path> copy;
  for (int attempt = 0; attempt < kCopyNameTries && !copy; ++attempt) {
    auto candidate = partial_copy_name(dst);
    auto error = copy_to_new_file(original, {folder, candidate.filename()}, candidate);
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
  const platform::NameIn copy_in{folder, copy->filename()};
  const platform::NameIn target{folder, dst.filename()};

  auto copied = facts_in(copy_in);
  if (!copied || static_cast<std::uint64_t>(copied->st_size) != size) {
    log.warn("transfer: the copy of {} came out at {} bytes, not {}; the original stays", kind,
             copied ? fmt::format("Some({})", copied->st_size) : std::string("None"), size);
    remove_copy_in(copy_in, *copy);
    return std::unexpected(AppError(ErrorCode::Io, messages::kCopyIncomplete, path_text(src)));
  }
  if (notes.copy_made) notes.copy_made(*copy);

  auto placed = platform::rename_no_replace(copy_in, target, [&] {
    if (notes.placeholder) notes.placeholder({dst, *copy});
  });
  if (!placed) {
    remove_copy_in(copy_in, *copy);
    return std::unexpected(move_error(placed.error(), src, dst));
  }
  // The name the copy took must survive a power cut before the original goes.
  platform::flush_folder(folder, dst.parent_path());

  if (auto removed = platform::remove_file(original)) {
    log.warn("transfer: the original {} could not be removed after the copy, so the copy is taken back out", kind);
    log.debug("transfer: {} stays where it was", path_text(src));
    if (!remove_copy_in(target, dst)) log.error("transfer: a second copy of {} stayed beside the original", kind);
    return std::unexpected(move_error(*removed, src, dst));
  }
  return {};
}

}  // namespace

fs::path partial_copy_name(const fs::path& dst) {
  return free_name(dst.parent_path() / (std::string(kPartialCopyPrefix) + dst.filename().native()));
}

AppError move_error(std::error_code error, const fs::path& src, const fs::path& dst) {
  const auto& path = error == std::errc::file_exists ? dst : src;
  return io_error(error).with_path(path_text(path));
}

bool remove_copy(const fs::path& path) { return remove_copy_in({AT_FDCWD, path}, path); }

bool transfer_copies(const fs::path& src, const fs::path& dst) {
  if (copy_moves_forced()) return true;
  const auto from = place_of(src);
  if (!from) return false;
  // The folders a transfer creates come onto the file system of the first one that exists.
  for (fs::path folder = dst.parent_path();; folder = folder.parent_path()) {
    if (auto to = place_of(folder)) return *to != *from;
    if (!folder.has_relative_path()) return false;
  }
}

Result<void> transfer(const fs::path& src, const fs::path& dst, const StepNotes& notes) {
  struct stat taken {};
  if (::stat(dst.c_str(), &taken) == 0)
    return std::unexpected(AppError(ErrorCode::AlreadyExists, messages::kAlreadyExists, path_text(dst)));

  // The source's folder first: a link in place of one of its folders leads to some other file,
  // which is refused here (ENOTDIR) before anything is made.
  auto source_folder = platform::open_folder(src.parent_path(), false);
  if (!source_folder) return std::unexpected(move_error(source_folder.error(), src, dst));
  const platform::NameIn original{source_folder->get(), src.filename()};
  auto folder = platform::open_folder(dst.parent_path(), true);
  if (!folder) return std::unexpected(io_error(folder.error()));

  if (!copy_moves_forced()) {
    auto renamed = platform::rename_no_replace(original, {folder->get(), dst.filename()}, [&] {
      if (notes.placeholder) notes.placeholder({dst, src});
    });
    if (renamed) return {};
    if (renamed.error() != std::errc::cross_device_link) return std::unexpected(move_error(renamed.error(), src, dst));
  }
  return copy_across(src, original, dst, folder->get(), notes);
}

}  // namespace kelbo
