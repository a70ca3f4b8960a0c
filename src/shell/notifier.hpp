#pragma once
// Desktop notifications (freedesktop notifications over D-Bus), best effort: a desktop without a
// notification service answers an error, which the caller logs. A small interface, so that
// tests can watch what would be shown.

#include <expected>
#include <string>

namespace kelbo::shell {

// Success, or why the notification could not be shown (for the log).
using NotifyResult = std::expected<void, std::string>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual NotifyResult show(const std::string& title, const std::string& body) = 0;
};

// libnotify under the application's name. Blocks for the D-Bus round trip, so call it off the
// UI thread.
Notifier& desktop_notifier(const std::string& app_name);

}  // namespace kelbo::shell
