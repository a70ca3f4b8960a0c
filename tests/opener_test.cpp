#include "shell/opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

constexpr const char* kFileManagerXml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on the test's own session bus that notes every ShowItems call.
class FakeFileManager {
 public:
  struct ShowItems {
    std::vector<std::string> uris;
    std::string startup_id;
  };

  explicit FakeFileManager(std::string address) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address = std::move(address), &ready] { serve(address, ready); });
    started.wait();
  }
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<ShowItems> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void serve(const std::string& address, std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<FakeFileManager*>(data);
          ShowItems call;
          GVariantIter* uris = nullptr;
          const gchar* startup_id = nullptr;
          g_variant_get(parameters, "(as&s)", &uris, &startup_id);
          for (const gchar* uri = nullptr; g_variant_iter_loop(uris, "&s", &uri);) call.uris.emplace_back(uri);
          g_variant_iter_free(uris);
          call.startup_id = startup_id;
          {
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back(std::move(call));
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();

    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<ShowItems> calls_;
};

// A private session bus for one test.
class SessionBus {
 public:
  SessionBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
  ~SessionBus() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  std::string address() const { return g_test_dbus_get_bus_address(bus_); }

 private:
  GTestDBus* bus_;
};

TEST(DesktopOpener, ShowsTheItemThroughTheFileManager) {
  SessionBus bus;
  testing::TempFolder temp;
  auto quiz = temp.write("Grade 7/Quiz #1.docx");
  {
    FakeFileManager file_manager(bus.address());
    auto shown = shell::desktop_opener().show_item(quiz.string());
    ASSERT_TRUE(shown) << shown.error();
    auto calls = file_manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    gchar* uri = g_filename_to_uri(quiz.c_str(), nullptr, nullptr);
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{uri});
    EXPECT_EQ(calls[0].startup_id, "");
    g_free(uri);

    auto missing = shell::desktop_opener().show_item((temp / "gone.docx").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "nothing is at " + (temp / "gone.docx").string());
    EXPECT_EQ(file_manager.calls().size(), 1u);
  }
}

}  // namespace
}  // namespace kelbo
