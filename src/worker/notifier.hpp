#pragma once
// Desktop notifications: a title and a body shown by the desktop's notification service. The
// morning reminder and the filing thread's batch report use it; the shell implements it over
// D-Bus and hands it in at set-up, and tests pass one that records what would be shown.

#include <expected>
#include <string>

namespace kelbo {

// Success, or why the desktop did not show it (for the log).
using NotifyResult = std::expected<void, std::string>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual NotifyResult show(const std::string& title, const std::string& body) = 0;
};

}  // namespace kelbo
