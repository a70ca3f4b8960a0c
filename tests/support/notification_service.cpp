#include "support/notification_service.hpp"

#include <gio/gio.h>

#include <gtest/gtest.h>

namespace kelbo::testing {
namespace {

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

NotificationService::NotificationService() {
  bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus_);  // sets DBUS_SESSION_BUS_ADDRESS
  const std::string address = g_test_dbus_get_bus_address(bus_);
  thread_ = std::thread([this, address] { serve(address); });
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return serving_; });
}

NotificationService::~NotificationService() {
  g_main_loop_quit(loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  // The daemon ends here. The GTestDBus object is left as it is: dropping it (like
  // g_test_dbus_down) waits 30 seconds for every hold on the session bus to go, and libnotify
  // keeps its own for the life of the process.
  g_test_dbus_stop(bus_);
}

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

void NotificationService::serve(const std::string& address) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  loop_ = g_main_loop_new(context, FALSE);

  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_TRUE(connection) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
         GDBusMethodInvocation* invocation, gpointer data) {
        auto* service = static_cast<NotificationService*>(data);
        std::lock_guard lock(service->mutex_);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
          ++service->capability_requests_;
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
          for (auto& capability : service->capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "kelbo", "1", "1.2"));
        } else if (g_strcmp0(method, "Notify") == 0) {
          const gchar* body = nullptr;
          g_variant_get_child(parameters, 4, "&s", &body);
          service->bodies_.emplace_back(body);
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else {
          g_dbus_method_invocation_return_value(invocation, nullptr);
        }
      },
      nullptr, nullptr, {}};
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                    nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  EXPECT_TRUE(owned);
  if (owned) g_variant_unref(owned);
  {
    std::lock_guard lock(mutex_);
    serving_ = true;
  }
  ready_.notify_all();
  g_main_loop_run(loop_);

  g_dbus_node_info_unref(node);
  g_object_unref(connection);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace kelbo::testing
