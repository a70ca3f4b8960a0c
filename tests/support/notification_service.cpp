/*
 * Plays the desktop's notification daemon on the test's session bus. BusService passes each method
 * call to answer() on its own thread, while the test sets capabilities and reads results from
 * another; mutex_ guards everything the two share. Call announce() before the code under test asks
 * for capabilities, as the list starts empty.
 */
#include "support/notification_service.hpp"

#include <gio/gio.h>

namespace kelbo::testing {
namespace {

// GDBus checks incoming arguments against these signatures before the handler runs, so answer()
// can unpack them unchecked; its replies have to match the "out" types.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

}  // namespace

// Calls may arrive as soon as service_ is built. It is the last member, so the mutex and the lists
// already exist by then.
NotificationService::NotificationService()
    : service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kInterface,
               [this](const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                 answer(method, parameters, invocation);
               }) {}

void NotificationService::announce(std::vector<std::string> capabilities) {
  std::lock_guard lock(mutex_);
  capabilities_ = std::move(capabilities);
  bodies_.clear();
  capability_requests_ = 0;
}

std::vector<std::string> NotificationService::bodies() {
  std::lock_guard lock(mutex_);
  return bodies_;
}

int NotificationService::capability_requests() {
  std::lock_guard lock(mutex_);
  return capability_requests_;
}

void NotificationService::answer(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::lock_guard lock(mutex_);
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    ++capability_requests_;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (auto& capability : capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
    // Building the tuple consumes the builder, so it needs no clearing.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "kelbo", "1", "1.2"));
  } else if (g_strcmp0(method, "Notify") == 0) {
    const gchar* body = nullptr;
    // Arguments count from 0: name, replaced id, icon, summary, then the body at 4. "&s" borrows
    // the text from parameters, so it is copied into bodies_.
    g_variant_get_child(parameters, 4, "&s", &body);
    bodies_.emplace_back(body);
    // Every notification gets id 1, whatever id it asked to replace.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  } else {
    // CloseNotification has no "out" argument; a null value sends an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace kelbo::testing
