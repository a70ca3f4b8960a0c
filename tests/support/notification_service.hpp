#pragma once
// A notification service of our own on a private session bus, for tests of the desktop notifier:
// it announces the capabilities it is given and keeps the bodies it is sent. The bus becomes the
// process's session bus (DBUS_SESSION_BUS_ADDRESS) for as long as the service lives.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GTestDBus GTestDBus;
typedef struct _GMainLoop GMainLoop;

namespace kelbo::testing {

class NotificationService {
 public:
  NotificationService();
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  // What GetCapabilities answers from now on; the counts and bodies start again.
  void announce(std::vector<std::string> capabilities);
  std::vector<std::string> bodies();
  int capability_requests();

 private:
  void serve(const std::string& address);

  GTestDBus* bus_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool serving_ = false;
  std::vector<std::string> capabilities_;
  std::vector<std::string> bodies_;
  int capability_requests_ = 0;
  std::thread thread_;
};

}  // namespace kelbo::testing
