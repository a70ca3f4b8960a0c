#pragma once
// One running instance per data folder: the data folder itself is held with flock (with the lock
// file in it, which earlier versions hold alone), so that no two processes ever write one
// database, whatever their environment (another XDG_RUNTIME_DIR, none at all after "su -", a
// second login). Later launches hand their working folder and command line to the instance over a
// Unix-domain socket in a 0700 folder of their environment ($XDG_RUNTIME_DIR), and end. Needs no
// session bus.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace kelbo::shell {

struct LaunchRequest {
  std::vector<std::string> args;  // the program's path first
  std::string working_folder;
};

// Called on the instance's own thread for every later launch.
using OnLaunch = std::function<void(LaunchRequest)>;

// Where an instance holds its lock and takes later launches.
struct InstancePlaces {
  std::filesystem::path data_folder;    // holds the lock file; created when missing
  std::filesystem::path socket_folder;  // the hand-over socket (and the lock of whoever serves it)
};

// The socket an instance takes later launches on: its private folder, the lock that makes it the
// one instance serving that folder, and the listening socket.
struct LaunchListener {
  int folder_fd = -1;
  int lock_fd = -1;
  int listen_fd = -1;
  std::filesystem::path socket;
};

// The data folder's locks. The folder itself cannot be deleted from under the running instance
// the way a file in it can (by a clean-up tool, or a user emptying the folder), so a later launch
// never takes it while the instance runs. The lock file is held too, for earlier versions, which
// lock only that; it also names the socket folder the instance takes launches in. Where the
// folder's file system cannot lock a folder (NFS) the lock file alone holds, as it always did.
struct DataLock {
  int folder_fd = -1;
  bool folder_locked = false;
  int file_fd = -1;
};

// The running instance's hold: the data lock, and the socket with the thread that listens on it
// when there is one.
class InstanceServer {
 public:
  InstanceServer(DataLock data_lock, std::optional<LaunchListener> listener, OnLaunch on_launch);
  ~InstanceServer();  // release()
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Stops listening and removes the socket, keeping the locks: a later launch waits for the data
  // lock (until this process ends) and hands nothing to an instance that is ending. Safe to call
  // twice.
  void stop_listening();
  // stop_listening(), then drops the locks, so that the next launch becomes the instance.
  void release();

 private:
  void serve();

  DataLock data_lock_;
  std::optional<LaunchListener> listener_;
  OnLaunch on_launch_;
  std::atomic<bool> stopping_{false};
  bool released_ = false;
  std::thread thread_;
};

// The command line went to the running instance; this launch should end with status 0.
struct HandedOver {};

// Another instance holds the data lock, its socket is where this launch hands over, but it did
// not take the command line within the wait (it is busy, or hangs); this launch must end: a
// second copy would act on the same data.
struct NotAnswering {
  std::string why;
};

// Another instance holds the data lock and takes launches in another environment (another
// session of this user, with its own runtime folder), whose socket this launch cannot reach;
// this launch must end as well.
struct OpenElsewhere {
  std::string why;
};

using Claim = std::variant<std::unique_ptr<InstanceServer>, HandedOver, NotAnswering, OpenElsewhere>;

// How long a launch keeps trying to hand over to a running instance that holds the lock but does
// not answer (it may be starting, or busy on a loaded machine).
inline constexpr std::chrono::milliseconds kClaimWait{20000};

// Becomes the running instance of the data folder, or hands `self` to the one that runs there.
// An instance that takes its launches in another socket folder is answered OpenElsewhere at once.
// Otherwise, while another instance holds the data lock, it keeps trying for `wait`, then answers
// NotAnswering when that instance's socket is here (or it says it takes launches here), and
// OpenElsewhere when no socket ever was (an earlier version, or a lock file removed, in another
// environment). An instance whose socket cannot be set up runs all the same (later launches of its
// environment then wait and end). An error means the data lock could not be set up at all.
std::expected<Claim, std::string> claim_instance(const InstancePlaces& places, const LaunchRequest& self,
                                                 OnLaunch on_launch, std::chrono::milliseconds wait = kClaimWait);

// The socket's folder: under the data folder in test mode (parallel test runs never meet), else
// $XDG_RUNTIME_DIR/<identifier>.
std::filesystem::path instance_folder(const std::string& identifier, bool test_mode,
                                      const std::filesystem::path& data_folder);

}  // namespace kelbo::shell
