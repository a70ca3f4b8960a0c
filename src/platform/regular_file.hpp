#pragma once
// Opening files for reading. Only a regular file is ever read: a named pipe would block the
// reader until someone writes into it, a device may never end, and a link may lead out of the
// folders Kelbo may read. The checks are made on the opened descriptor, so nothing can be swapped
// in between a look and the read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kelbo::platform {

enum class Links { Follow, Refuse };

// An open descriptor, closed with the object.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, so that a failure of the close itself (a delayed write error on a full disk) is
  // seen; closing an empty or already closed descriptor does nothing.
  std::optional<std::error_code> close();
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The error a file that is not a regular one answers with.
std::error_code not_a_regular_file();

// Opens `path` for reading when it is a regular file. The open never waits (non-blocking, which
// means nothing for a regular file afterwards); with Links::Refuse a link as the last component
// is refused as well.
std::expected<FileDescriptor, std::error_code> open_regular_file(const std::filesystem::path& path, Links links);

// The same for the file `name` inside the open folder `folder`, so that no link on the way to the
// folder is followed again.
std::expected<FileDescriptor, std::error_code> open_regular_file(int folder, const std::filesystem::path& name,
                                                                 Links links);

// Writes every byte of `bytes` to `to`: the first failure of a write, else nothing.
std::optional<std::error_code> write_bytes(int to, std::string_view bytes);

// Copies what is left to read of `from` into `to`: the first failure of a read or a write, else nothing.
std::optional<std::error_code> copy_bytes(int from, int to);

// The first `limit` bytes of a regular file (all of it when it is shorter).
std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path, Links links,
                                                              std::size_t limit);

}  // namespace kelbo::platform
