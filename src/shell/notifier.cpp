#include "shell/notifier.hpp"

#include <libnotify/notify.h>

#include <memory>
#include <mutex>

namespace kelbo::shell {
namespace {

class DesktopNotifier final : public Notifier {
 public:
  explicit DesktopNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  NotifyResult show(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    if (!notify_is_initted() && !notify_init(app_name_.c_str())) return std::unexpected(std::string("notify_init failed"));
    std::unique_ptr<NotifyNotification, decltype(&g_object_unref)> notice(
        notify_notification_new(title.c_str(), body.c_str(), nullptr), &g_object_unref);
    GError* error = nullptr;
    if (!notify_notification_show(notice.get(), &error)) {
      std::string reason = error ? error->message : "unknown failure";
      if (error) g_error_free(error);
      return std::unexpected(std::move(reason));
    }
    return {};
  }

 private:
  std::mutex mutex_;
  std::string app_name_;
};

}  // namespace

Notifier& desktop_notifier(const std::string& app_name) {
  static DesktopNotifier notifier(app_name);
  return notifier;
}

}  // namespace kelbo::shell
