#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "log/log.hpp"
#include "util/thread.hpp"

namespace kelbo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kDataLockName = "kelbo.lock";
constexpr const char* kSocketLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::size_t kMaxRequest = 1 << 20;
constexpr auto kHandOverTime = 5s;

std::string os_error(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// The socket's address; a path too long for sun_path is reached through the folder's descriptor.
sockaddr_un socket_address(int folder_fd, const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = socket.string();
  if (path.size() >= sizeof(address.sun_path)) path = fmt::format("/proc/self/fd/{}/{}", folder_fd, kSocketName);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// The folder must be ours alone: another user who could write there could pose as the instance.
std::expected<int, std::string> open_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error("cannot create the folder"));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("cannot open the folder"));
  struct stat info{};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid()) {
    ::close(fd);
    return std::unexpected(fmt::format("{} does not belong to this user", folder.string()));
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    ::close(fd);
    return std::unexpected(os_error("cannot make the folder private"));
  }
  return fd;
}

std::string pack(const LaunchRequest& request) {
  std::string bytes = request.working_folder;
  bytes.push_back('\0');
  for (auto& arg : request.args) {
    bytes += arg;
    bytes.push_back('\0');
  }
  return bytes;
}

LaunchRequest unpack(const std::string& bytes) {
  LaunchRequest request;
  std::size_t start = 0;
  bool first = true;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::string part = bytes.substr(start, end - start);
    if (first)
      request.working_folder = std::move(part);
    else
      request.args.push_back(std::move(part));
    first = false;
    start = end + 1;
  }
  return request;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side; nothing when it sends too much or too slowly.
std::optional<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxRequest) return std::nullopt;
  }
}

void set_timeout(int fd, std::chrono::seconds timeout) {
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Hands the command line over: true when the instance took it, false when no socket is there
// (yet); an error when a socket is there but did not take the command line.
std::expected<bool, std::string> hand_over(int folder_fd, const fs::path& socket, const LaunchRequest& self) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_error("socket"));
  sockaddr_un address = socket_address(folder_fd, socket);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const bool absent = errno == ENOENT;
    std::string why = os_error("it is not listening");
    ::close(fd);
    if (absent) return false;
    return std::unexpected(why);
  }
  set_timeout(fd, std::chrono::duration_cast<std::chrono::seconds>(kHandOverTime));
  bool sent = write_all(fd, pack(self)) && ::shutdown(fd, SHUT_WR) == 0;
  std::optional<std::string> answer = sent ? read_all(fd) : std::nullopt;
  ::close(fd);
  if (!answer || *answer != "ok") return std::unexpected("the running instance did not take the command line");
  return true;
}

// Whether `path` (looked up from the folder `at`) still names what `fd` has open.
bool still_named(int fd, int at, const char* path, int flags) {
  struct stat held{};
  struct stat named{};
  return ::fstat(fd, &held) == 0 && ::fstatat(at, path, &named, flags) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void close_data_lock(const DataLock& lock) {
  if (lock.file_fd >= 0) ::close(lock.file_fd);
  if (lock.folder_fd >= 0) ::close(lock.folder_fd);
}

// Takes the data folder's locks (the folder created with its parents); nothing when another Kelbo
// holds either. Whenever what it locked is no longer what the path names (the folder or the file
// was replaced meanwhile) it starts again: a lock on a file that is gone keeps nobody out.
std::expected<std::optional<DataLock>, std::string> take_data_lock(const fs::path& data_folder) {
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", data_folder.string(), ec.message()));
  for (;;) {
    DataLock lock;
    lock.folder_fd = ::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.folder_fd < 0) return std::unexpected(os_error("cannot open the data folder"));
    if (::flock(lock.folder_fd, LOCK_EX | LOCK_NB) == 0) {
      lock.folder_locked = true;
    } else if (errno == EWOULDBLOCK) {
      close_data_lock(lock);
      return std::nullopt;
    }
    if (!still_named(lock.folder_fd, AT_FDCWD, data_folder.c_str(), 0)) {
      close_data_lock(lock);
      continue;
    }
    // Whoever could open the folder could hold its lock and keep Kelbo from starting.
    struct stat folder{};
    if (::fstat(lock.folder_fd, &folder) == 0 && folder.st_uid == ::getuid() && (folder.st_mode & 077) != 0)
      ::fchmod(lock.folder_fd, 0700);

    lock.file_fd = ::openat(lock.folder_fd, kDataLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock.file_fd < 0) {
      std::string why = os_error("cannot open the lock file in the data folder");
      close_data_lock(lock);
      return std::unexpected(why);
    }
    if (::flock(lock.file_fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      std::string why = os_error("cannot take the lock in the data folder");
      close_data_lock(lock);
      if (held) return std::nullopt;
      return std::unexpected(why);
    }
    if (!still_named(lock.file_fd, lock.folder_fd, kDataLockName, AT_SYMLINK_NOFOLLOW)) {
      close_data_lock(lock);
      continue;
    }
    return lock;
  }
}

// The lock file names its holder and the socket folder it takes launches in: "<pid> <folder>\n".
void write_holder(const DataLock& lock, const fs::path& socket_folder) {
  const std::string record = fmt::format("{} {}\n", ::getpid(), socket_folder.string());
  // Without the record a launch of another environment still ends, only after the whole wait.
  if (::ftruncate(lock.file_fd, 0) == 0 && ::pwrite(lock.file_fd, record.data(), record.size(), 0) >= 0) return;
  log::target("kelbo_lib").warn("single instance: {}", os_error("cannot write the lock file"));
}

// The socket folder of the Kelbo that holds the data lock, as its lock file names it. Nothing when
// the file names none (an earlier version, a lock file removed, a record half written), or names a
// process that has ended (one killed before the holder now starting has written its own).
std::optional<fs::path> holder_socket_folder(const fs::path& data_folder) {
  int fd = ::open((data_folder / kDataLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[4096];
  const ssize_t size = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (size <= 0 || buffer[size - 1] != '\n') return std::nullopt;
  const std::string_view record(buffer, static_cast<std::size_t>(size) - 1);
  const auto space = record.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(record.data(), record.data() + space, pid);
  if (error != std::errc() || end != record.data() + space || pid <= 0) return std::nullopt;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return std::nullopt;
  return fs::path(std::string(record.substr(space + 1)));
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// Takes later launches in the socket folder (given by its descriptor, which the listener then
// owns). The folder's own lock keeps one instance serving it: a socket left by one that was
// killed is replaced, one in use by the instance of another data folder is left alone.
std::expected<LaunchListener, std::string> listen_for_launches(int folder_fd, const fs::path& folder) {
  LaunchListener listener{.folder_fd = folder_fd, .socket = folder / kSocketName};
  auto give_up = [&](std::string why) -> std::expected<LaunchListener, std::string> {
    if (listener.listen_fd >= 0) ::close(listener.listen_fd);
    if (listener.lock_fd >= 0) ::close(listener.lock_fd);
    ::close(folder_fd);
    return std::unexpected(std::move(why));
  };
  listener.lock_fd = ::openat(folder_fd, kSocketLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (listener.lock_fd < 0) return give_up(os_error("cannot open the socket's lock file"));
  if (::flock(listener.lock_fd, LOCK_EX | LOCK_NB) != 0)
    return give_up(fmt::format("another Kelbo takes the launches in {}", folder.string()));
  ::unlinkat(folder_fd, kSocketName, 0);
  listener.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = socket_address(folder_fd, listener.socket);
  if (listener.listen_fd < 0 || ::bind(listener.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.listen_fd, 16) != 0)
    return give_up(os_error("cannot listen for later launches"));
  return listener;
}

}  // namespace

InstanceServer::InstanceServer(DataLock data_lock, std::optional<LaunchListener> listener, OnLaunch on_launch)
    : data_lock_(data_lock), listener_(std::move(listener)), on_launch_(std::move(on_launch)) {
  if (!listener_) return;
  auto started = start_thread("kelbo-instance", [this] { serve(); });
  if (started)
    thread_ = std::move(*started);
  else
    log::target("kelbo_lib").warn("single instance: later launches cannot be received: {}", started.error());
}

InstanceServer::~InstanceServer() { release(); }

void InstanceServer::stop_listening() {
  if (stopping_.exchange(true) || !listener_) return;
  ::shutdown(listener_->listen_fd, SHUT_RDWR);  // wakes the thread in accept()
  if (thread_.joinable()) thread_.join();
  ::close(listener_->listen_fd);
  ::unlinkat(listener_->folder_fd, kSocketName, 0);
}

void InstanceServer::release() {
  stop_listening();
  if (released_) return;
  released_ = true;
  if (listener_) {
    ::close(listener_->lock_fd);
    ::close(listener_->folder_fd);
  }
  // The record names this process no more; the next holder writes its own.
  if (::ftruncate(data_lock_.file_fd, 0) != 0)
    log::target("kelbo_lib").debug("single instance: {}", os_error("cannot empty the lock file"));
  close_data_lock(data_lock_);
}

void InstanceServer::serve() {
  while (!stopping_) {
    int client = ::accept4(listener_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (!stopping_) log::target("kelbo_lib").warn("single instance: {}", os_error("accept"));
      return;
    }
    // Only this user's own launches may hand over files to file.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      log::target("kelbo_lib").warn("single instance: refused a launch of another user");
      ::close(client);
      continue;
    }
    set_timeout(client, std::chrono::duration_cast<std::chrono::seconds>(kHandOverTime));
    std::optional<std::string> bytes = read_all(client);
    if (bytes) write_all(client, "ok");
    ::close(client);
    if (bytes) on_launch_(unpack(*bytes));
  }
}

std::expected<Claim, std::string> claim_instance(const InstancePlaces& places, const LaunchRequest& self,
                                                 OnLaunch on_launch, std::chrono::milliseconds wait) {
  // Without a usable socket folder this launch can neither hand over nor take launches; the data
  // lock alone still decides whether it may run.
  auto socket_folder = open_private_folder(places.socket_folder);
  auto close_socket_folder = [&] {
    if (socket_folder) ::close(*socket_folder);
  };
  const std::string lock_file = (places.data_folder / kDataLockName).string();

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string last_failure = socket_folder ? "it is not listening" : socket_folder.error();
  // Whether the running Kelbo takes launches where this one hands over: its socket was found
  // there, or its lock file says so.
  bool takes_launches_here = false;
  for (;;) {
    auto taken = take_data_lock(places.data_folder);
    if (!taken) {
      close_socket_folder();
      return std::unexpected(taken.error());
    }
    if (*taken) {
      const DataLock lock = **taken;
      if (!lock.folder_locked)
        log::target("kelbo_lib").warn("single instance: the data folder cannot be locked on its drive; its lock "
                                      "file alone keeps a second copy out");
      write_holder(lock, places.socket_folder);
      std::optional<LaunchListener> listener;
      if (socket_folder) {
        auto listening = listen_for_launches(*socket_folder, places.socket_folder);
        if (listening)
          listener = *listening;
        else
          log::target("kelbo_lib").warn("single instance: later launches cannot be received: {}", listening.error());
      } else {
        log::target("kelbo_lib").warn("single instance: later launches cannot be received: {}", socket_folder.error());
      }
      return Claim(std::make_unique<InstanceServer>(lock, std::move(listener), std::move(on_launch)));
    }

    if (auto holder = holder_socket_folder(places.data_folder)) {
      if (!same_folder(*holder, places.socket_folder)) {
        close_socket_folder();
        return Claim(OpenElsewhere{
            fmt::format("the Kelbo that holds {} takes its launches in {}", lock_file, holder->string())});
      }
      takes_launches_here = true;
    }
    if (socket_folder) {
      auto handed = hand_over(*socket_folder, places.socket_folder / kSocketName, self);
      if (handed && *handed) {
        close_socket_folder();
        return Claim(HandedOver{});
      }
      if (!handed) {
        last_failure = handed.error();
        takes_launches_here = true;
      }
    }
    // The instance holds the lock but is not listening yet (it is starting), is too busy to
    // answer, or has just ended: try again until the wait is over.
    if (std::chrono::steady_clock::now() > deadline) {
      close_socket_folder();
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
      if (!takes_launches_here)
        return Claim(OpenElsewhere{fmt::format("the Kelbo that holds {} has no socket in {} (waited {} seconds)",
                                               lock_file, places.socket_folder.string(), seconds)});
      return Claim(NotAnswering{fmt::format("the Kelbo that holds {} did not answer within {} seconds ({})", lock_file,
                                            seconds, last_failure)});
    }
    std::this_thread::sleep_for(100ms);
  }
}

fs::path instance_folder(const std::string& identifier, bool test_mode, const fs::path& data_folder) {
  if (test_mode) return data_folder / "instance";
  return fs::path(g_get_user_runtime_dir()) / identifier;
}

}  // namespace kelbo::shell
