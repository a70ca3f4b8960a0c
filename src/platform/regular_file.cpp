/*
 * Opens, reads and copies files through descriptors that close themselves, and hands system
 * failures back as error codes. Both forms of open_regular_file end in the one that takes a
 * folder, which checks the type on the open descriptor; read_regular_file builds on it. copy_bytes
 * passes each block it reads to write_bytes, which deals with partial writes.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelbo::platform {
namespace {

// Reads errno, so it must be called right after the failing call, before another call can change
// it.
std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, or it would leak; the self-move check keeps this
    // from closing the one being moved.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::error_code> FileDescriptor::close() {
  if (fd_ < 0) return std::nullopt;
  // Ownership is given up before closing, so the destructor does not close the number again, even
  // after an error. Unlike the destructor, this reports the failure, which may be the first sign
  // of a delayed write error.
  const int fd = release();
  if (::close(fd) != 0) return last_error();
  return std::nullopt;
}

std::optional<std::error_code> write_bytes(int to, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(to, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return last_error();
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
    // other 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return std::nullopt;
}

std::optional<std::error_code> copy_bytes(int from, int to) {
  constexpr std::size_t kBufferBytes = 1 << 20;
  std::vector<char> buffer(kBufferBytes);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) return std::nullopt;
    // Bytes written before a failure stay in the target, so the caller has to deal with a partial
    // copy.
    if (auto failed = write_bytes(to, {buffer.data(), static_cast<std::size_t>(got)})) return failed;
  }
}

std::error_code not_a_regular_file() { return std::make_error_code(std::errc::invalid_argument); }

std::expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& path, Links links) {
  return open_regular_file(AT_FDCWD, path, links);
}

std::expected<FileDescriptor, std::error_code> open_regular_file(int folder, const std::filesystem::path& name,
                                                                 Links links) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // This refuses a link only as the last name of the path; links among the folders before it are
  // still followed.
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  FileDescriptor fd(::openat(folder, name.c_str(), flags));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat facts {};
  if (::fstat(fd.get(), &facts) != 0) return std::unexpected(last_error());
  if (!S_ISREG(facts.st_mode)) return std::unexpected(not_a_regular_file());
  // Reads of a regular file block as usual: the flag only kept the open from waiting.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status >= 0) ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path, Links links,
                                                              std::size_t limit) {
  auto fd = open_regular_file(path, links);
  if (!fd) return std::unexpected(fd.error());
  std::string bytes;
  char piece[1 << 16];
  // A longer file is cut at the limit without an error. With a limit of 100000, the first read
  // asks for 65536 bytes and, if it gets them all, the second for 34464.
  while (bytes.size() < limit) {
    const ssize_t got = ::read(fd->get(), piece, std::min(sizeof piece, limit - bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_error());
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace kelbo::platform
