#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "log/log.hpp"
#include "util/thread.hpp"

namespace kelbo::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLockName = "instance.lock";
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

// Hands the command line over; false when nobody listens (yet).
std::expected<bool, std::string> hand_over(int folder_fd, const fs::path& socket, const LaunchRequest& self) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(os_error("socket"));
  sockaddr_un address = socket_address(folder_fd, socket);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  set_timeout(fd, std::chrono::duration_cast<std::chrono::seconds>(kHandOverTime));
  bool sent = write_all(fd, pack(self)) && ::shutdown(fd, SHUT_WR) == 0;
  std::optional<std::string> answer = sent ? read_all(fd) : std::nullopt;
  ::close(fd);
  if (!answer || *answer != "ok") return std::unexpected("the running instance did not take the command line");
  return true;
}

}  // namespace

InstanceServer::InstanceServer(int folder_fd, int lock_fd, int listen_fd, fs::path socket, OnLaunch on_launch)
    : folder_fd_(folder_fd), lock_fd_(lock_fd), listen_fd_(listen_fd), socket_(std::move(socket)),
      on_launch_(std::move(on_launch)) {
  auto started = start_thread("kelbo-instance", [this] { serve(); });
  if (started)
    thread_ = std::move(*started);
  else
    log::target("kelbo_lib").warn("single instance: later launches cannot be received: {}", started.error());
}

InstanceServer::~InstanceServer() { release(); }

void InstanceServer::stop_listening() {
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the thread in accept()
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::unlinkat(folder_fd_, kSocketName, 0);
}

void InstanceServer::release() {
  stop_listening();
  if (released_) return;
  released_ = true;
  ::close(lock_fd_);
  ::close(folder_fd_);
}

void InstanceServer::serve() {
  while (!stopping_) {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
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

std::expected<Claim, std::string> claim_instance(const fs::path& folder, const LaunchRequest& self, OnLaunch on_launch,
                                                 std::chrono::milliseconds wait) {
  auto opened = open_private_folder(folder);
  if (!opened) return std::unexpected(opened.error());
  const int folder_fd = *opened;
  const fs::path socket = folder / kSocketName;
  auto give_up = [&](std::string why) -> std::expected<Claim, std::string> {
    ::close(folder_fd);
    return std::unexpected(std::move(why));
  };

  int lock_fd = ::openat(folder_fd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd < 0) return give_up(os_error("cannot open the lock file"));

  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string last_failure = "it is not listening";
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // The instance: a socket left by one that was killed is replaced.
      ::unlinkat(folder_fd, kSocketName, 0);
      int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address = socket_address(folder_fd, socket);
      if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listen_fd, 16) != 0) {
        std::string why = os_error("cannot listen for later launches");
        if (listen_fd >= 0) ::close(listen_fd);
        ::close(lock_fd);
        return give_up(why);
      }
      return Claim(std::make_unique<InstanceServer>(folder_fd, lock_fd, listen_fd, socket, std::move(on_launch)));
    }
    if (errno != EWOULDBLOCK) {
      std::string why = os_error("cannot take the lock");
      ::close(lock_fd);
      return give_up(why);
    }
    auto handed = hand_over(folder_fd, socket, self);
    if (handed && *handed) {
      ::close(lock_fd);
      ::close(folder_fd);
      return Claim(HandedOver{});
    }
    // The instance holds the lock but is not listening yet (it is starting), is too busy to
    // answer, or has just ended: try again until the wait is over.
    if (!handed) last_failure = handed.error();
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(lock_fd);
      ::close(folder_fd);
      return Claim(NotAnswering{fmt::format("the running instance did not answer within {} seconds ({})",
                                            std::chrono::duration_cast<std::chrono::seconds>(wait).count(),
                                            last_failure)});
    }
    std::this_thread::sleep_for(100ms);
  }
}

fs::path instance_folder(const std::string& identifier, bool test_mode, const fs::path& data_folder) {
  if (test_mode) return data_folder / "instance";
  return fs::path(g_get_user_runtime_dir()) / identifier;
}

}  // namespace kelbo::shell
