/*
 * Runs the real desktop opener against a fake file manager on the session bus and checks the call
 * that arrives. The opener sends ShowItems; FakeFileManager unpacks it in answer() and adds it to
 * a list guarded by a mutex, which the test reads through calls(). The fake has to be registered
 * before show_item is called.
 */
#include "shell/opener.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/session_bus.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

// The argument types, a list of strings and then a string, have to agree with the format that
// answer() unpacks.
constexpr const char* kFileManagerXml = R"(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="URIs" direction="in"/>
      <arg type="s" name="StartupId" direction="in"/>
    </method>
  </interface>
</node>)";

// A file manager on the test process's session bus that notes every ShowItems call.
class FakeFileManager {
 public:
  struct ShowItems {
    std::vector<std::string> uris;
    std::string startup_id;
  };

  // Returns a copy made under the lock, so the caller can read it while further calls come in.
  std::vector<ShowItems> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void answer(GVariant* parameters, GDBusMethodInvocation* invocation) {
    ShowItems call;
    GVariantIter* uris = nullptr;
    const gchar* startup_id = nullptr;
    // "as" allocates an iterator that has to be freed below. "&s" borrows the string from
    // parameters, so it is copied into the record and not kept as a pointer.
    g_variant_get(parameters, "(as&s)", &uris, &startup_id);
    for (const gchar* uri = nullptr; g_variant_iter_loop(uris, "&s", &uri);) call.uris.emplace_back(uri);
    g_variant_iter_free(uris);
    call.startup_id = startup_id;
    {
      // The call is stored before the reply is sent, so whoever has the reply can count on finding
      // it in the list.
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::mutex mutex_;
  std::vector<ShowItems> calls_;
  // Declared last, so it is built after the mutex and the list that its callback uses, and
  // destroyed before them.
  testing::BusService service_{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
                               [this](const char*, GVariant* parameters, GDBusMethodInvocation* invocation) {
                                 answer(parameters, invocation);
                               }};
};

// The opener reaches the file manager through the process's one connection to the session bus,
// which earlier tests (the notifier's) may have made: it is the test process's own bus throughout.
TEST(DesktopOpener, ShowsTheItemThroughTheFileManager) {
  testing::TempFolder temp;
  auto quiz = temp.write("Grade 7/Quiz #1.docx");
  {
    FakeFileManager file_manager;
    auto shown = shell::desktop_opener().show_item(quiz.string());
    ASSERT_TRUE(shown) << shown.error();
    auto calls = file_manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The name holds a space and a "#", which have to be encoded as %20 and %23; a bare "#" would
    // start a fragment and cut the path short.
    gchar* uri = g_filename_to_uri(quiz.c_str(), nullptr, nullptr);
    EXPECT_EQ(calls[0].uris, std::vector<std::string>{uri});
    EXPECT_EQ(calls[0].startup_id, "");
    g_free(uri);

    auto missing = shell::desktop_opener().show_item((temp / "gone.docx").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "nothing is at " + (temp / "gone.docx").string());
    // The count is still 1: the missing item was refused without a call to the file manager.
    EXPECT_EQ(file_manager.calls().size(), 1u);
  }
}

}  // namespace
}  // namespace kelbo
