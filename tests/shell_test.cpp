/*
 * Exercises the desktop shell's edges: events passed on to a page, the hand-over of a later
 * launch's command line to the running instance, the autostart entry for login, and the picker's
 * extension patterns. The event and launch tests give the code under test a callback that collects
 * what arrives, and then compare the collection. Launches may arrive on another thread, so those
 * tests wait before they look. File tests stay inside a temporary folder, and the autostart tests
 * control KELBO_ROOTS, which decides whether the entry is touched.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/autostart.hpp"
#include "shell/dialogs.hpp"
#include "shell/events.hpp"
#include "shell/single_instance.hpp"
#include "support/log_capture.hpp"
#include "support/patience.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using shell::EventHub;

// --- events to the page ------------------------------------------------------------------------

struct Recorded {
  std::vector<std::pair<std::string, Json>> events;
  // The callback keeps a pointer to this object, so the object must stay where it is and live
  // until the hub's last delivery.
  EventHub::Deliver deliver() {
    return [this](const std::string& event, const Json& payload) { events.emplace_back(event, payload); };
  }
};

// No listener is registered here, yet both events arrive once the page has loaded, in the order
// they were emitted: what is held back during loading is not filtered by listeners.
TEST(EventHubTest, EventsWaitUntilThePageHasLoaded) {
  EventHub hub;
  Recorded page;
  hub.set_deliver(page.deliver());
  hub.emit("kelbo://sorted", {{"count", 2}});
  hub.emit("kelbo://changed", nullptr);
  EXPECT_TRUE(page.events.empty());
  hub.page_loaded();
  ASSERT_EQ(page.events.size(), 2u);
  EXPECT_EQ(page.events[0].first, "kelbo://sorted");
  EXPECT_EQ(page.events[1].first, "kelbo://changed");
}

// After loading, an event without a listener is dropped, not kept for later. Payload 1 arrives
// once although two listeners are registered, 2 still arrives because listener 2 remains, and 3 is
// dropped after the last one leaves: two deliveries in all.
TEST(EventHubTest, ALoadedPageGetsWhatItListensTo) {
  EventHub hub;
  Recorded page;
  hub.set_deliver(page.deliver());
  hub.page_loaded();
  hub.emit("kelbo://changed", nullptr);  // nobody listens yet
  hub.listen("kelbo://changed", 1);
  hub.listen("kelbo://changed", 2);
  hub.emit("kelbo://changed", 1);
  hub.unlisten("kelbo://changed", 1);
  hub.emit("kelbo://changed", 2);
  hub.unlisten("kelbo://changed", 2);
  hub.emit("kelbo://changed", 3);
  ASSERT_EQ(page.events.size(), 2u);
  EXPECT_EQ(page.events[0].second, Json(1));
  EXPECT_EQ(page.events[1].second, Json(2));
}

// page_started both forgets the listeners and returns the hub to holding events. The held event is
// then delivered although nobody has called listen again.
TEST(EventHubTest, ANewDocumentDropsTheOldListenersAndWaitsAgain) {
  EventHub hub;
  Recorded page;
  hub.set_deliver(page.deliver());
  hub.page_loaded();
  hub.listen("kelbo://changed", 1);
  hub.page_started();
  EXPECT_FALSE(hub.listened("kelbo://changed"));
  hub.emit("kelbo://changed", "while loading");
  EXPECT_TRUE(page.events.empty());
  hub.page_loaded();
  ASSERT_EQ(page.events.size(), 1u);
  EXPECT_EQ(page.events[0].second, Json("while loading"));
}

TEST(EventHubTest, EventNames) {
  for (auto name : {"kelbo://changed", "kelbo://drag-enter", "a_b:c/d-1"}) EXPECT_TRUE(shell::is_valid_event_name(name));
  for (auto name : {"", "kelbo://x y", "x'", "x\"", "x\n", "x;y", "x(y)"}) EXPECT_FALSE(shell::is_valid_event_name(name));
}

// --- single instance ---------------------------------------------------------------------------

struct Launches {
  // Guards seen, which the handler fills while the test thread may be waiting on it.
  std::mutex mutex;
  std::vector<shell::LaunchRequest> seen;
  std::condition_variable arrived;

  // The handler keeps a pointer to this object. Declare a Launches before the claim that uses it,
  // so that it is destroyed after the server that may call it.
  shell::OnLaunch handler() {
    return [this](shell::LaunchRequest request) {
      std::lock_guard lock(mutex);
      seen.push_back(std::move(request));
      arrived.notify_all();
    };
  }
  // The condition looks at the count and not at the notification, so a launch that came before the
  // wait still counts. Returns false when kPatience runs out.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, testing::kPatience, [&] { return seen.size() >= count; });
  }
};

TEST(SingleInstance, ALaterLaunchHandsItsCommandLineToTheRunningOne) {
  testing::TempFolder temp;
  // Longer than a socket address can hold, as a deep test folder may be.
  const fs::path folder = temp / (std::string(120, 'd') + "/instance");
  // The folder's last two parts alone come to 129 characters (120 + 9), while a Unix socket
  // address on Linux has room for 108 bytes.
  const shell::InstancePlaces places{temp / "data", folder};
  Launches launches;
  auto first = shell::claim_instance(places, {{"kelbo"}, "/"}, launches.handler());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<shell::InstanceServer>>(*first));

  // The space inside a path and the letters outside ASCII show that arguments arrive one by one
  // and byte for byte, not as a line split again at blanks.
  const shell::LaunchRequest later{{"/usr/bin/kelbo", "--move-to-kelbo", "/home/t/a b.docx", "", "ünï"}, "/home/t"};
  auto second = shell::claim_instance(places, later, [](shell::LaunchRequest) { FAIL() << "not the instance"; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(std::holds_alternative<shell::HandedOver>(*second));
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.seen[0].args, later.args);
  EXPECT_EQ(launches.seen[0].working_folder, "/home/t");

  struct stat info{};
  // The mask leaves out the file type bits that st_mode also carries.
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstance, AReleasedOrKilledInstanceMakesWayForTheNext) {
  testing::TempFolder temp;
  const fs::path folder = temp / "instance";
  const shell::InstancePlaces places{temp / "data", folder};
  Launches launches;
  auto first = shell::claim_instance(places, {{"kelbo"}, "/"}, launches.handler());
  ASSERT_TRUE(first);
  std::get<std::unique_ptr<shell::InstanceServer>>(*first)->release();
  EXPECT_FALSE(fs::exists(folder / "instance.sock"));

  // A socket left behind (as after kill -9) is replaced by the next instance.
  std::ofstream(folder / "instance.sock") << "stale";
  // The first server object still exists at this point, so it is release() and not its destructor
  // that makes way for this claim.
  auto next = shell::claim_instance(places, {{"kelbo"}, "/"}, launches.handler());
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<shell::InstanceServer>>(*next));
  auto later = shell::claim_instance(places, {{"kelbo", "--minimized"}, "/"}, {});
  ASSERT_TRUE(later);
  EXPECT_TRUE(std::holds_alternative<shell::HandedOver>(*later));
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.seen[0].args, (std::vector<std::string>{"kelbo", "--minimized"}));
}

// The socket folder, and the data folder, whose lock anyone who could open it could hold.
TEST(SingleInstance, AnOpenFolderIsMadePrivate) {
  testing::TempFolder temp;
  const fs::path folder = temp / "instance";
  for (const fs::path& open : {folder, temp / "data"}) {
    // chmod sets exactly 0777, whereas the mode of a newly created folder is reduced by the umask.
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
  }
  auto claim = shell::claim_instance({temp / "data", folder}, {{"kelbo"}, "/"}, [](shell::LaunchRequest) {});
  ASSERT_TRUE(claim) << claim.error();
  for (const fs::path& open : {folder, temp / "data"}) {
    struct stat info{};
    ::stat(open.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << open;
  }
}

TEST(SingleInstance, TestRunsKeepTheirsUnderTheDataFolder) {
  EXPECT_EQ(shell::instance_folder("com.quorvane.kelbo.test", true, "/data/kelbo"), fs::path("/data/kelbo/instance"));
  EXPECT_EQ(shell::instance_folder("com.quorvane.kelbo", false, "/data/kelbo").filename(), "com.quorvane.kelbo");
}

// --- start at login ----------------------------------------------------------------------------


std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Autostart, TheEntryIsWrittenAndRemovedUnderTheConfigFolder) {
  testing::TempFolder temp;
  testing::ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").c_str());
  testing::ScopedEnv roots("KELBO_ROOTS", nullptr);
  testing::LogCapture log;
  platform::AutostartEntry entry = platform::autostart_entry("com.quorvane.kelbo", "Kelbo", {"--minimized"});
  EXPECT_EQ(entry.file, temp / "config/autostart/com.quorvane.kelbo.desktop");
  // Only the program is replaced, so the file's path still comes from autostart_entry while the
  // blank, the percent sign and the quote put the escaping to work.
  entry.program = "/opt/my apps/100%/kel\"bo";

  platform::autostart(entry, true);
  const std::string text = read_file(entry.file);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Kelbo\n"), std::string::npos) << text;
  // Two layers of escaping meet here. Quoting for Exec turns the quote into \" and the key-file
  // format then doubles that backslash, giving \\" in the file. A percent sign is doubled because
  // a single one starts a field code.
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/100%%/kel\\\\\"bo\" \"--minimized\"\n"), std::string::npos) << text;

  platform::autostart(entry, true);  // enabled again: same entry
  EXPECT_EQ(read_file(entry.file), text);
  platform::autostart(entry, false);
  EXPECT_FALSE(fs::exists(entry.file));
  platform::autostart(entry, false);  // disabled again: nothing to do, nothing to report
  EXPECT_TRUE(log.lines().empty());
}

// The entry as the session reads it (GLib's key-file reader stands in for it).
std::string desktop_entry_key(GKeyFile* file, const char* name) {
  // GLib undoes the key-file escapes and returns a string the caller must free, or null for a
  // missing key, which becomes an empty text and so a failed comparison.
  gchar* value = g_key_file_get_string(file, "Desktop Entry", name, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

TEST(Autostart, TheEntryNamesItsProgramForTryExecAndExec) {
  const struct {
    const char* program;
    // The value after the key-file escapes are undone, with the Exec quoting still in place:
    // a\b$c/100% reads as a\\b\$c/100%%. TryExec takes no such quoting and must read back as the
    // bare path.
    const char* exec;
  } cases[] = {
      {"/usr/bin/kelbo", R"("/usr/bin/kelbo" "--minimized")"},
      {"/home/ana/my apps/kelbo", R"("/home/ana/my apps/kelbo" "--minimized")"},
      {"/opt/a\\b$c/100%/kelbo", R"("/opt/a\\b\$c/100%%/kelbo" "--minimized")"},
      {" /leading space", R"(" /leading space" "--minimized")"},
  };
  // The leading blank matters for TryExec: a key file ignores blanks after the equals sign, so it
  // survives only if written as an escape.
  for (auto& c : cases) {
    const platform::AutostartEntry entry{"/unused/kelbo.desktop", "Kelbo", c.program, {"--minimized"}};
    const std::string text = platform::autostart_desktop_file(entry);
    GKeyFile* file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, text.c_str(), text.size(), G_KEY_FILE_NONE, nullptr)) << text;
    // Once the program is gone (the package removed), the session skips the entry.
    EXPECT_EQ(desktop_entry_key(file, "TryExec"), c.program) << text;
    EXPECT_EQ(desktop_entry_key(file, "Exec"), c.exec) << text;
    g_key_file_free(file);
  }
}

TEST(Autostart, TestModeLeavesTheEntryAlone) {
  testing::TempFolder temp;
  // Points into the temporary folder even though nothing should be written, so a failing test
  // cannot touch the real login entry.
  testing::ScopedEnv config("XDG_CONFIG_HOME", (temp / "config").c_str());
  testing::ScopedEnv roots("KELBO_ROOTS", "");
  testing::LogCapture log;
  platform::AutostartEntry entry = platform::autostart_entry("com.quorvane.kelbo", "Kelbo", {"--minimized"});
  platform::autostart(entry, true);
  EXPECT_FALSE(fs::exists(entry.file));
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            std::vector<std::string>{"test mode (KELBO_ROOTS): autostart left untouched"});
}

TEST(Autostart, AFailureIsLoggedAndGoesNoFurther) {
  testing::TempFolder temp;
  testing::ScopedEnv roots("KELBO_ROOTS", nullptr);
  testing::LogCapture log;
  platform::AutostartEntry entry{temp / "autostart/kelbo.desktop", "Kelbo", "/usr/bin/kelbo", {"--minimized"}};
  // The inner folder makes it non-empty: a file cannot be renamed over it, and a plain remove
  // fails as well, so enabling and disabling both run into it.
  fs::create_directories(entry.file / "in-the-way");  // a folder where the entry should go
  platform::autostart(entry, true);
  platform::autostart(entry, false);
  auto lines = log.lines();
  // One warning for each of the two calls.
  ASSERT_EQ(lines.size(), 2u);
  for (auto& line : lines) {
    EXPECT_EQ(line.level, spdlog::level::warn);
    EXPECT_EQ(line.target, "kelbo_lib::commands");
    EXPECT_TRUE(line.message.starts_with("autostart: ")) << line.message;
  }
  // The failed enabling leaves no half-finished file beside the entry either.
  EXPECT_FALSE(fs::exists(temp / "autostart/kelbo.desktop.partial"));
}

// --- pickers -----------------------------------------------------------------------------------

TEST(Pickers, ExtensionsMatchInAnyCase) {
  // A letter becomes a bracket pair of both cases and a digit stays as it is. Characters with a
  // meaning in a glob are escaped, so a*[b] matches only those literal characters, with a and b in
  // either case.
  EXPECT_EQ(shell::extension_pattern("docx"), "*.[dD][oO][cC][xX]");
  EXPECT_EQ(shell::extension_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(shell::extension_pattern("a*[b]"), "*.[aA]\\*\\[[bB]\\]");
}

}  // namespace
}  // namespace kelbo
