#pragma once
// One running instance per user (per data folder in test mode): a lock file held with flock and
// a Unix-domain socket in a 0700 folder. A later launch finds the lock taken, hands its working
// folder and command line over the socket, and ends. Needs no session bus.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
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

// The running instance's hold: the lock, the socket and the thread that listens on it.
class InstanceServer {
 public:
  InstanceServer(int folder_fd, int lock_fd, int listen_fd, std::filesystem::path socket, OnLaunch on_launch);
  ~InstanceServer();  // release()
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Stops listening and removes the socket, keeping the lock: a later launch waits for the lock
  // (until this process ends) and hands nothing to an instance that is ending. Safe to call twice.
  void stop_listening();
  // stop_listening(), then drops the lock, so that the next launch becomes the instance.
  void release();

 private:
  void serve();

  int folder_fd_;
  int lock_fd_;
  int listen_fd_;
  std::filesystem::path socket_;
  OnLaunch on_launch_;
  std::atomic<bool> stopping_{false};
  bool released_ = false;
  std::thread thread_;
};

// The command line went to the running instance; this launch should end with status 0.
struct HandedOver {};

// Another instance holds the lock but did not take the command line within the wait; this launch
// must end: a second copy would act on the same data.
struct NotAnswering {
  std::string why;
};

using Claim = std::variant<std::unique_ptr<InstanceServer>, HandedOver, NotAnswering>;

// How long a launch keeps trying to hand over to a running instance that holds the lock but does
// not answer (it may be starting, or busy on a loaded machine).
inline constexpr std::chrono::milliseconds kClaimWait{20000};

// Becomes the running instance in `folder`, or hands `self` to the one that runs there. While
// another instance holds the lock it keeps trying for `wait`, then answers NotAnswering. An
// error means the folder or its lock could not be set up at all.
std::expected<Claim, std::string> claim_instance(const std::filesystem::path& folder, const LaunchRequest& self,
                                                 OnLaunch on_launch, std::chrono::milliseconds wait = kClaimWait);

// The folder of the lock and socket: under the data folder in test mode (parallel test runs never
// meet), else $XDG_RUNTIME_DIR/<identifier>.
std::filesystem::path instance_folder(const std::string& identifier, bool test_mode,
                                      const std::filesystem::path& data_folder);

}  // namespace kelbo::shell
