#pragma once
// The freedesktop notification service behind the core's Notifier.

#include <string>

#include "worker/notifier.hpp"

namespace kelbo::shell {

// Gives the notifications their application name; the notification plug-in calls it once.
void start_notifications(const std::string& app_name);

// The freedesktop notification service over D-Bus (libnotify).
Notifier& desktop_notifier();

}  // namespace kelbo::shell
