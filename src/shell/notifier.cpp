#include "shell/notifier.hpp"

#include <libnotify/notify.h>

#include "util/markup.hpp"

namespace kelbo::shell {
namespace {

class DesktopNotifier final : public Notifier {
 public:
  NotifyResult show(const std::string& title, const std::string& body) override {
    if (!notify_is_initted()) return std::unexpected(std::string("notifications were not started"));
    // The server reads the body as markup; a file name in it must stay text.
    const std::string text = escape_markup(body);
    NotifyNotification* note = notify_notification_new(title.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(note, &error);
    g_object_unref(note);
    if (shown) return {};
    std::string reason = error ? error->message : "the notification service did not answer";
    if (error) g_error_free(error);
    return std::unexpected(std::move(reason));
  }
};

}  // namespace

void start_notifications(const std::string& app_name) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
}

Notifier& desktop_notifier() {
  static DesktopNotifier notifier;
  return notifier;
}

}  // namespace kelbo::shell
