#pragma once
// Desktop notifications: a title and a body shown by the desktop's notification service. A
// small interface, so that tests can see what would be shown.

#include <expected>
#include <string>

namespace kelbo::shell {

// Success, or why the desktop did not show it (for the log).
using NotifyResult = std::expected<void, std::string>;

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual NotifyResult show(const std::string& title, const std::string& body) = 0;
};

// Gives the notifications their application name; the notification plug-in calls it once.
void start_notifications(const std::string& app_name);

// The freedesktop notification service over D-Bus (libnotify).
Notifier& desktop_notifier();

}  // namespace kelbo::shell
