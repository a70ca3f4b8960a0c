#pragma once
// A notification service of our own on the test process's session bus, for tests of the desktop
// notifier: it announces the capabilities it is given and keeps the bodies it is sent. It holds
// the service's name for as long as it lives.

#include <mutex>
#include <string>
#include <vector>

#include "support/session_bus.hpp"

namespace kelbo::testing {

class NotificationService {
 public:
  NotificationService();

  // What GetCapabilities answers from now on; the counts and bodies start again.
  void announce(std::vector<std::string> capabilities);
  std::vector<std::string> bodies();
  int capability_requests();

 private:
  void answer(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation);

  std::mutex mutex_;
  std::vector<std::string> capabilities_;
  std::vector<std::string> bodies_;
  int capability_requests_ = 0;
  BusService service_;  // last: it ends first, before what it answers from
};

}  // namespace kelbo::testing
