/*
 * Hands each document to a child process over a socket and turns whatever happens to that child
 * into a ReaderOutcome. A read takes an idle child or starts one, sends the request, waits for the
 * reply, then returns the child to the idle list or lets it go. Destroying a Child kills and reaps
 * its process, so whoever holds the pointer decides how long the process lives. One mutex guards
 * the idle list, which callers share with a background thread that ends children idle too long;
 * the exchange with a child runs outside that lock.
 */
#include "extract/reader_pool.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>

#include <fmt/format.h>

#include "extract/reader_protocol.hpp"
#include "log/log.hpp"
#include "util/thread.hpp"

extern char** environ;

namespace kelbo {
namespace {

using Clock = std::chrono::steady_clock;

spdlog::logger& extract_log() { return log::target("kelbo_lib::extract"); }

std::string describe_end(int status) {
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  if (WIFEXITED(status)) return fmt::format("ended with status {}", WEXITSTATUS(status));
  return "ended";
}

std::string errno_text(int error) { return std::strerror(error); }

// posix_spawn's settings, released however the spawn ends.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

// Owns one process and this end of its socket. A Child is held either by one read or by the idle
// list, so its fields need no lock of their own.
class ReaderPool::Child {
 public:
  Child(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  static std::expected<std::unique_ptr<Child>, std::string> start(const ReaderLimits& limits) {
    int sockets[2];
    // Close-on-exec keeps both ends out of other programs this process starts meanwhile; the dup2
    // below gives the child its copy without that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::unexpected(errno_text(errno));
    SpawnSettings settings;
    // The child sees /dev/null for input and output, its end of the socket as fd 3 and no other
    // descriptor of ours; signal handling starts afresh.
    posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&settings.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&settings.actions, sockets[1], READER_SOCKET_FD);
    posix_spawn_file_actions_addclosefrom_np(&settings.actions, READER_SOCKET_FD + 1);
    sigset_t no_signals, all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&settings.attributes, &no_signals);
    posix_spawnattr_setsigdefault(&settings.attributes, &all_signals);
    posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = limits.program.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes, argv, environ);
    ::close(sockets[1]);
    if (spawned != 0) {
      ::close(sockets[0]);
      return std::unexpected(errno_text(spawned));
    }
    // From here the Child owns the pid and the socket, so each early return below also kills and
    // reaps the process.
    auto child = std::make_unique<Child>(pid, sockets[0]);

    // The limits are set before the child is given any document to read.
    const rlimit memory{limits.memory_limit, limits.memory_limit};
    const rlimit no_core_files{0, 0};
    if (::prlimit(pid, RLIMIT_AS, &memory, nullptr) != 0 || ::prlimit(pid, RLIMIT_CORE, &no_core_files, nullptr) != 0)
      return std::unexpected(fmt::format("its limits could not be set: {}", errno_text(errno)));

    // The greeting gets the same time limit as a document, so a program that starts but stays
    // silent cannot hold the caller for good.
    auto hello = child->receive(Clock::now() + limits.time_limit);
    if (hello.status != FrameStatus::Received || hello.body != READER_HELLO) {
      const auto end = child->stop();
      return std::unexpected(hello.status == FrameStatus::Received ? "it is not the reader this program expects" : end);
    }
    return child;
  }

  bool send(std::string_view body) { return send_frame(socket_, body); }

  ReceivedFrame receive(Clock::time_point deadline) { return receive_frame(socket_, deadline); }

  // Kills the child if it still runs and answers how it ended.
  std::string stop() {
    // A pid_ of 0 marks a child already stopped, so the destructor may follow an explicit call;
    // kill with pid 0 would signal this whole process group.
    if (pid_ <= 0) return "stopped";
    ::close(socket_);
    ::kill(pid_, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait, so it is repeated. A child that was already dead still
    // reports its own end here, not the SIGKILL above.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    return describe_end(status);
  }

  unsigned documents_read = 0;
  Clock::time_point idle_since;

 private:
  pid_t pid_;
  int socket_;
};

ReaderPool::ReaderPool(ReaderLimits limits) : limits_(std::move(limits)) {}

ReaderPool::~ReaderPool() {
  {
    // Set under the lock so that the watching thread cannot test closing_, miss the notification
    // and then wait.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  idle_changed_.notify_all();
  if (idle_watch_.joinable()) idle_watch_.join();
}

std::unique_ptr<ReaderPool::Child> ReaderPool::take_child() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return nullptr;
  // The child given back last goes out first, so those at the front stay unused and can run out
  // their idle time.
  auto child = std::move(idle_.back());
  idle_.pop_back();
  return child;
}

void ReaderPool::give_back(std::unique_ptr<Child> child) {
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < limits_.idle_children) {
      child->idle_since = Clock::now();
      idle_.push_back(std::move(child));
      // A failed thread start leaves idle_watch_ not joinable, so the next child given back tries
      // again.
      if (!idle_watch_.joinable()) {
        if (auto started = start_thread("kelbo-readers", [this] { end_idle_children(); }))
          idle_watch_ = std::move(*started);
        else
          extract_log().warn("idle document readers are kept: {}", started.error());
      }
      idle_changed_.notify_all();
      return;
    }
  }
  // a surplus child is stopped here, outside the lock
}

void ReaderPool::end_idle_children() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    if (idle_.empty()) {
      idle_changed_.wait(lock);
      continue;
    }
    // The child given back first is at the front: it is the one whose time runs out first.
    const auto due = idle_.front()->idle_since + limits_.idle_time;
    // With an idle_time of 60 s, children given back at 0 s and 10 s are due at 60 s and 70 s. The
    // front child may be taken during the wait, so each wake-up starts again from the loop's top.
    if (Clock::now() < due) {
      idle_changed_.wait_until(lock, due);
      continue;
    }
    auto child = std::move(idle_.front());
    idle_.erase(idle_.begin());
    // Stopping waits for the process to end, which would hold up every take_child and give_back if
    // the lock were kept.
    lock.unlock();
    child.reset();  // stopped outside the lock
    lock.lock();
  }
}

ReaderOutcome ReaderPool::read(const std::filesystem::path& path, std::string_view ext) {
  const auto request = encode_request({std::string(ext), path.string()});
  auto child = take_child();
  // Only a failed send leads to a fresh child. Once a request is sent, a failure counts against
  // the document and it is not tried again.
  if (child && !child->send(request)) child.reset();  // it died while it waited
  if (!child) {
    auto started = Child::start(limits_);
    // stop() runs before the assignment destroys the Child, so its account of the end becomes the
    // error text.
    if (started && !(*started)->send(request)) started = std::unexpected((*started)->stop());
    if (!started) {
      std::lock_guard lock(mutex_);
      // The first failure warns and later ones go to debug, so a missing program does not fill the
      // log once per document.
      auto level = start_failure_logged_ ? spdlog::level::debug : spdlog::level::warn;
      start_failure_logged_ = true;
      extract_log().log(level, "the document reader {} could not start: {}; Office and PDF files are searchable by name only",
                        limits_.program.string(), started.error());
      return {ReaderStatus::Unavailable, {}};
    }
    child = std::move(*started);
  }

  auto frame = child->receive(Clock::now() + limits_.time_limit);
  std::optional<ReaderReply> reply;
  if (frame.status == FrameStatus::Received) reply = decode_reply(frame.body);
  // Reached on a timeout, a closed or broken socket, or a reply that does not decode. The child is
  // not reused, since a late reply could be taken for the next document's.
  if (!reply) {
    const auto end = child->stop();
    if (frame.status == FrameStatus::TimedOut)
      extract_log().debug("the document reader took more than {} ms on {} and was stopped", limits_.time_limit.count(),
                          path.string());
    else
      extract_log().debug("the document reader failed on {}: {}", path.string(), end);
    return {ReaderStatus::Crashed, {}};
  }

  // The message is passed as an argument, so braces in it are not read as format fields.
  for (auto& line : reply->log_lines) extract_log().log(line.level, "{}", line.message);
  // With a limit of 500 the child goes back after its 499th document and is destroyed after its
  // 500th; with 1 it never goes back.
  if (++child->documents_read < limits_.documents_per_child) give_back(std::move(child));
  if (!reply->text) return {ReaderStatus::Nothing, {}};
  return {ReaderStatus::Text, std::move(*reply->text)};
}

std::filesystem::path reader_program_beside_self() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : self.parent_path()) / "kelbo-extract";
}

// The static is initialised once even when several threads make the first call together.
ReaderPool& default_reader_pool() {
  // Never destroyed: threads may still read documents while the process exits.
  static ReaderPool* pool = new ReaderPool(ReaderLimits{.program = reader_program_beside_self()});
  return *pool;
}

}  // namespace kelbo
