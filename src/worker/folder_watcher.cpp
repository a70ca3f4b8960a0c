#include "worker/folder_watcher.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "index/file_facts.hpp"
#include "util/thread.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Closing a file after writing it, not every write, counts as a change: a file being copied is
// reported once it is complete. Attribute changes include the download stamp a browser sets.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string watch_error_text(int error) {
  if (error == ENOSPC) return "the system's limit of folder watches is reached (fs.inotify.max_user_watches)";
  return std::strerror(error);
}

bool is_under(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The sub-folders of a folder that get watches: no links, nothing the index skips.
std::vector<fs::path> watched_subfolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return folders;
  while (auto* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto path = folder / entry->d_name;
    bool is_folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_folder && !is_skipped_folder(path)) folders.push_back(std::move(path));
  }
  return folders;
}

}  // namespace

class FolderWatcher::Impl {
 public:
  Impl(int inotify_fd, int wake_fd, std::chrono::milliseconds debounce, WatchHandler handler)
      : inotify_fd_(inotify_fd), wake_fd_(wake_fd), debounce_(debounce), handler_(std::move(handler)) {}

  ~Impl() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    ::close(inotify_fd_);
    ::close(wake_fd_);
  }

  std::expected<void, std::string> start() {
    auto thread = start_thread("kelbo-watcher", [this] { run(); });
    if (!thread) return std::unexpected(thread.error());
    thread_ = std::move(*thread);
    return {};
  }

  std::expected<void, std::string> watch(const fs::path& folder) {
    int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), kWatchMask);
    if (wd < 0) return std::unexpected(watch_error_text(errno));
    remember(wd, folder);
    // A limit reached below the folder waits for the thread, which reports it at once.
    if (!watch_below(folder)) wake();
    return {};
  }

 private:
  struct Pending {
    fs::path path;
    Clock::time_point last_change;
  };

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  }

  void remember(int wd, const fs::path& folder) {
    std::lock_guard lock(mutex_);
    folders_[wd] = folder.native();
  }

  // Watches every folder under `top` (not `top` itself), depth first. False when the system's
  // limit of watches stopped it (the error then waits for the thread).
  bool watch_below(const fs::path& top) {
    std::vector<fs::path> stack = watched_subfolders(top);
    while (!stack.empty()) {
      fs::path folder = std::move(stack.back());
      stack.pop_back();
      int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), kWatchMask);
      if (wd < 0) {
        if (errno != ENOSPC) continue;  // gone meanwhile, or not ours to read: passed over like the walk does
        limit_reached(top);
        return false;
      }
      remember(wd, folder);
      for (auto& below : watched_subfolders(folder)) stack.push_back(std::move(below));
    }
    return true;
  }

  void limit_reached(const fs::path& folder) {
    std::lock_guard lock(mutex_);
    errors_.push_back(fmt::format("{}; changes under {} are not all seen until Kelbo starts again",
                                  watch_error_text(ENOSPC), folder.native()));
  }

  // Drops the watches of a folder that was deleted or moved away, and of everything under it.
  void forget_tree(const std::string& folder) {
    std::lock_guard lock(mutex_);
    for (auto it = folders_.begin(); it != folders_.end();) {
      if (is_under(it->second, folder)) {
        ::inotify_rm_watch(inotify_fd_, it->first);
        it = folders_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::optional<fs::path> folder_of(int wd) {
    std::lock_guard lock(mutex_);
    auto found = folders_.find(wd);
    if (found == folders_.end()) return std::nullopt;
    return fs::path(found->second);
  }

  void changed(fs::path path, Clock::time_point now) {
    auto [at, fresh] = index_of_.try_emplace(path.native(), pending_.size());
    if (fresh)
      pending_.push_back({std::move(path), now});
    else
      pending_[at->second].last_change = now;
  }

  void take_event(const inotify_event& event, Clock::time_point now) {
    if (event.mask & IN_Q_OVERFLOW) {
      std::lock_guard lock(mutex_);
      errors_.push_back("the system's queue of folder changes overflowed; some changes were missed until Kelbo "
                        "starts again");
      return;
    }
    if (event.mask & IN_IGNORED) {
      std::lock_guard lock(mutex_);
      folders_.erase(event.wd);
      return;
    }
    auto folder = folder_of(event.wd);
    if (!folder) return;  // a watch already dropped; its last events still arrive
    if (event.len == 0) {
      // The watched folder itself. Its other changes are reported by its parent's watch.
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) changed(*folder, now);
      return;
    }
    fs::path path = *folder / event.name;
    if (event.mask & IN_ISDIR) {
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) forget_tree(path.native());
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && !is_skipped_folder(path)) {
        // Files made before the watch exists are found by the walk of the folder that its
        // report sets off.
        int wd = ::inotify_add_watch(inotify_fd_, path.c_str(), kWatchMask);
        if (wd >= 0) {
          remember(wd, path);
          watch_below(path);
        } else if (errno == ENOSPC) {
          limit_reached(path);
        }
      }
    }
    changed(std::move(path), now);
  }

  void read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      ssize_t length = ::read(inotify_fd_, buffer, sizeof buffer);
      if (length <= 0) return;  // EAGAIN: all read
      auto now = Clock::now();
      for (ssize_t at = 0; at < length;) {
        const auto& event = *reinterpret_cast<const inotify_event*>(buffer + at);
        take_event(event, now);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      }
    }
  }

  // Hands over the errors so far and the paths that have been quiet long enough, in the order
  // they first changed.
  void deliver(Clock::time_point now) {
    std::vector<std::string> errors;
    {
      std::lock_guard lock(mutex_);
      errors.swap(errors_);
    }
    for (auto& error : errors) handler_(std::unexpected(std::move(error)));

    auto quiet = [&](const Pending& entry) { return now - entry.last_change >= debounce_; };
    if (std::none_of(pending_.begin(), pending_.end(), quiet)) return;
    std::vector<fs::path> due;
    std::vector<Pending> waiting;
    for (auto& entry : pending_) {
      if (quiet(entry))
        due.push_back(std::move(entry.path));
      else
        waiting.push_back(std::move(entry));
    }
    pending_ = std::move(waiting);
    index_of_.clear();
    for (std::size_t i = 0; i < pending_.size(); ++i) index_of_[pending_[i].path.native()] = i;
    handler_(std::move(due));
  }

  // Milliseconds until the next pending path is due; -1 (wait for a change) when none is.
  int poll_timeout(Clock::time_point now) const {
    if (pending_.empty()) return -1;
    auto next = pending_.front().last_change;
    for (auto& entry : pending_) next = std::min(next, entry.last_change);
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next + debounce_ - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, poll_timeout(Clock::now()));
      if (stopping_) return;
      if (ready < 0 && errno != EINTR) {
        handler_(std::unexpected(fmt::format("waiting for folder changes failed: {}", std::strerror(errno))));
        return;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(wake_fd_, &count, sizeof count);
      }
      if (fds[0].revents & POLLIN) read_events();
      deliver(Clock::now());
    }
  }

  const int inotify_fd_;
  const int wake_fd_;
  const std::chrono::milliseconds debounce_;
  const WatchHandler handler_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  // The watched folders by watch descriptor, and errors waiting for the thread: shared with watch().
  std::mutex mutex_;
  std::unordered_map<int, std::string> folders_;
  std::vector<std::string> errors_;

  // Changed paths not reported yet, in the order they first changed: the thread's own.
  std::vector<Pending> pending_;
  std::unordered_map<std::string, std::size_t> index_of_;
};

FolderWatcher::FolderWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FolderWatcher::~FolderWatcher() = default;

std::expected<std::unique_ptr<FolderWatcher>, std::string> FolderWatcher::create(std::chrono::milliseconds debounce,
                                                                                WatchHandler handler) {
  int inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    std::string error = std::strerror(errno);
    ::close(inotify_fd);
    return std::unexpected(error);
  }
  auto impl = std::make_unique<Impl>(inotify_fd, wake_fd, debounce, std::move(handler));
  if (auto started = impl->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

std::expected<void, std::string> FolderWatcher::watch(const fs::path& folder) { return impl_->watch(folder); }

}  // namespace kelbo
