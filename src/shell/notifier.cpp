/*
 * Shows desktop notifications through libnotify, with the body escaped when the service reads
 * markup. show() learns this from reads_markup(), which puts a blocking GetCapabilities call to
 * the service on the session bus and keeps the answer for later notifications.
 * start_notifications() has to come before show(), which otherwise returns an error without
 * touching the bus.
 */
#include "shell/notifier.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <cstring>

#include "util/markup.hpp"

namespace kelbo::shell {
namespace {

// A service that hangs must not hold a notification (and its thread) for D-Bus's 25 seconds.
constexpr int kCapabilitiesTimeoutMs = 5000;

// The service's capabilities; none when it could not be asked.
std::optional<bool> ask_body_markup() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCapabilitiesTimeoutMs,
                                                nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariantIter* capabilities = nullptr;
  g_variant_get(reply, "(as)", &capabilities);
  bool markup = false;
  const gchar* capability = nullptr;
  // "&s" lends the string from the reply instead of copying it, so the reply is released only
  // after the loop.
  while (g_variant_iter_next(capabilities, "&s", &capability))
    if (std::strcmp(capability, "body-markup") == 0) markup = true;
  g_variant_iter_free(capabilities);
  g_variant_unref(reply);
  return markup;
}

}  // namespace

bool DesktopNotifier::reads_markup() {
  std::lock_guard lock(mutex_);
  // A failed ask leaves the field empty, so the next notification asks again. The lock is held
  // during the call: a second thread waits for the first one's answer instead of asking too.
  if (!body_markup_) body_markup_ = ask_body_markup();
  return body_markup_.value_or(true);
}

NotifyResult DesktopNotifier::show(const std::string& title, const std::string& body) {
  if (!notify_is_initted()) return std::unexpected(std::string("notifications were not started"));
  const std::string text = reads_markup() ? escape_markup(body) : body;
  NotifyNotification* note = notify_notification_new(title.c_str(), text.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (shown) return {};
  // The message is copied before the GError that owns it is freed.
  std::string reason = error ? error->message : "the notification service did not answer";
  if (error) g_error_free(error);
  return std::unexpected(std::move(reason));
}

void start_notifications(const std::string& app_name) {
  if (!notify_is_initted()) notify_init(app_name.c_str());
}

Notifier& desktop_notifier() {
  static DesktopNotifier notifier;
  return notifier;
}

}  // namespace kelbo::shell
