#pragma once
// The freedesktop notification service behind the core's Notifier.

#include <mutex>
#include <optional>
#include <string>

#include "worker/notifier.hpp"

namespace kelbo::shell {

// Gives the notifications their application name; the notification plug-in calls it once.
void start_notifications(const std::string& app_name);

// The freedesktop notification service over D-Bus (libnotify). A service that announces
// "body-markup" reads the body as markup, so a file name in it ("School Files > Grade 5") is
// escaped for it; any other service shows the body as it is, so it gets the plain text.
class DesktopNotifier final : public Notifier {
 public:
  NotifyResult show(const std::string& title, const std::string& body) override;

 private:
  // Asked the first time the service answers, then kept. Without an answer the body is escaped,
  // as most services read markup.
  bool reads_markup();

  std::mutex mutex_;
  std::optional<bool> body_markup_;
};

// The program's one notifier.
Notifier& desktop_notifier();

}  // namespace kelbo::shell
