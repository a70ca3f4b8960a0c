#include "support/session_bus.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace kelbo::testing {
namespace {

GTestDBus* bus = nullptr;

// The daemon ends with the process. The object is left as it is: dropping it (like
// g_test_dbus_down) waits for every hold on the process's connection to the bus to go, and
// libnotify keeps one for good.
void stop_bus() { g_test_dbus_stop(bus); }

}  // namespace

std::string session_bus_address() {
  // Started by the first test that needs it, before that test reaches the bus, so GIO's connection
  // is made to it; a process whose tests need none (a death test's child) starts no daemon.
  static std::once_flag started;
  std::call_once(started, [] {
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);  // sets DBUS_SESSION_BUS_ADDRESS
    std::atexit(stop_bus);
  });
  return g_test_dbus_get_bus_address(bus);
}

BusService::BusService(std::string name, std::string object_path, std::string interface_xml, Answer answer)
    : answer_(std::move(answer)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<void> ready;
  auto serving = ready.get_future();
  thread_ = std::thread([&] { serve(name, object_path, interface_xml, ready); });
  serving.wait();
}

BusService::~BusService() {
  // Through the service's own context: a quit that came before its loop ran would be lost.
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void BusService::serve(const std::string& name, const std::string& object_path, const std::string& interface_xml,
                       std::promise<void>& ready) {
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      session_bus_address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_TRUE(connection) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml.c_str(), nullptr);
  static const GDBusInterfaceVTable vtable{
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
         GDBusMethodInvocation* invocation,
         gpointer data) { static_cast<BusService*>(data)->answer_(method, parameters, invocation); },
      nullptr, nullptr, {}};
  const guint object = g_dbus_connection_register_object(connection, object_path.c_str(), node->interfaces[0], &vtable,
                                                         this, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u /* do not queue */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  guint reply = 0;
  if (owned) g_variant_get(owned, "(u)", &reply);
  EXPECT_EQ(reply, 1u) << "the name " << name << " was not ours";
  if (owned) g_variant_unref(owned);
  ready.set_value();

  g_main_loop_run(loop_);
  g_dbus_connection_unregister_object(connection, object);
  g_dbus_node_info_unref(node);
  // Closing the connection lets the name go before the next test looks for it.
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  g_main_context_pop_thread_default(context_);
}

}  // namespace kelbo::testing
