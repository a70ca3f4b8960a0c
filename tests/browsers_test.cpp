/*
 * Checks what is reported about where each browser profile saves its downloads. Most tests write
 * Chromium Preferences or Firefox prefs.js files into a temporary home, run check_browsers over it
 * and compare the reports, in their order, with the advice expected; others feed the two parsers
 * text directly. The last test goes through the browser_check command in a process of its own,
 * because it depends on the system's folders rather than on places given by the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browsers/browsers.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// A temporary home with no browser in it; each test adds the profiles it needs. The fields are
// built from one another in the order they are declared, so temp must stay first and places last.
// The Downloads and Desktop folders are only paths here and are not created.
struct Browsers : ::testing::Test {
  testing::TempFolder temp;
  fs::path home = temp / "home";
  std::string downloads = (home / "Downloads").string();
  std::string desktop = (home / "Desktop").string();
  BrowserPlaces places{downloads, desktop, home / ".config", home};

  // Writes one Chromium profile's Preferences. The folder is the browser's own below .config, so
  // the same helper serves Edge and Brave.
  void chrome(const std::string& profile, const std::string& preferences, const char* folder = "google-chrome") {
    temp.write("home/.config/" + std::string(folder) + "/" + profile + "/Preferences", preferences);
  }
  // The profile is the whole folder name, such as "a1.default-release", of which the report shows
  // only the part after the dot.
  void firefox(const std::string& profile, const std::string& prefs) {
    temp.write("home/.mozilla/firefox/" + profile + "/prefs.js", prefs);
  }
};

TEST_F(Browsers, NoBrowserGivesAnEmptyList) { EXPECT_TRUE(check_browsers(places).empty()); }

TEST_F(Browsers, ChromiumPreferencesAreReadFieldByField) {
  // Each field falls back by itself when it is missing or of the wrong type: the name to
  // "Default", asking to false, the folder to none. A name that is present but empty stays empty.
  // A folder of blanks counts as none, while one with blanks around a path is kept with them.
  const struct {
    const char* json;
    const char* profile;
    bool asks;
    std::optional<std::string> folder;
  } cases[] = {
      {R"({"profile":{"name":"Work"},"download":{"prompt_for_download":true,"default_directory":"/srv/dl"}})", "Work",
       true, "/srv/dl"},
      {R"({"profile":{"name":""},"download":{"default_directory":"   "}})", "", false, std::nullopt},
      {R"({"download":{"default_directory":7,"prompt_for_download":"yes"}})", "Default", false, std::nullopt},
      {R"({"profile":"Work","download":[]})", "Default", false, std::nullopt},
      {R"([1,2])", "Default", false, std::nullopt},
      {R"({"download":{"default_directory":" /srv/padded "}})", "Default", false, " /srv/padded "},
  };
  for (auto& c : cases) {
    ChromiumProfile read = read_chromium_profile(nlohmann::json::parse(c.json));
    EXPECT_EQ(read.name, c.profile) << c.json;
    EXPECT_EQ(read.asks, c.asks) << c.json;
    EXPECT_EQ(read.folder, c.folder) << c.json;
  }
}

TEST_F(Browsers, ChromiumProfilesInPathOrderWithTheirAdvice) {
  // Written out of order on purpose, so that the order of the reports cannot come from the order
  // of writing. The system and guest profiles, the file that is not JSON and the folder named
  // Preferences must all give no report.
  chrome("Profile 2", R"({"profile":{"name":"Two"}})");
  chrome("Profile 10", R"({"profile":{"name":"Ten"},"download":{"default_directory":")" + downloads + R"(/"}})");
  chrome("Default", R"({"download":{"prompt_for_download":true,"default_directory":"/srv/other"}})");
  // The line break and blanks after the object must not make the file unreadable.
  chrome("Profile 1", R"({"profile":{"name":"One"},"download":{"default_directory":"/srv/other"}})" "\n  ");
  chrome("System Profile", R"({})");
  chrome("Guest Profile", R"({})");
  chrome("Profile 3", "not json");
  fs::create_directories(home / ".config/google-chrome/Profile 4/Preferences");  // a folder, not a file
  chrome("Default", R"({"profile":{"name":"Edge one"}})", "microsoft-edge");
  chrome("Default", R"({})", "BraveSoftware/Brave-Browser");

  auto reports = check_browsers(places);
  std::vector<std::string> order;
  for (auto& report : reports) order.push_back(report.browser + "/" + report.profile);
  // Within a browser the order is that of the paths compared as text, so "Profile 10" comes before
  // "Profile 2". The browsers themselves are not in alphabetical order: Chrome, then Edge, then
  // Brave.
  EXPECT_EQ(order, (std::vector<std::string>{"Chrome/Default", "Chrome/One", "Chrome/Ten", "Chrome/Two",
                                             "Edge/Edge one", "Brave/Default"}));
  ASSERT_EQ(reports.size(), 6u);
  // Asking comes first in the advice: this profile also saves elsewhere, yet only the asking is
  // mentioned, with the folder still in the report.
  EXPECT_EQ(reports[0], (BrowserReport{"Chrome", "Default", false, true, "/srv/other",
                                       "Asks where to save each file. In Chrome, open Settings > Downloads and turn "
                                       "that off, with the location set to Downloads."}));
  EXPECT_EQ(reports[1], (BrowserReport{"Chrome", "One", false, false, "/srv/other",
                                       "Saves to /srv/other. In Chrome, open Settings > Downloads and change the "
                                       "location to Downloads."}));
  // Downloads with a trailing slash is Downloads.
  EXPECT_EQ(reports[2], (BrowserReport{"Chrome", "Ten", true, false, std::nullopt, "Saves to Downloads. Nothing to change."}));
  EXPECT_EQ(reports[3].profile, "Two");
  EXPECT_EQ(reports[4].browser, "Edge");
  EXPECT_EQ(reports[5].browser, "Brave");
  // Empty preferences name no folder, which counts as saving to Downloads.
  EXPECT_TRUE(reports[5].ok);
}

TEST_F(Browsers, AnUnreadablePreferencesFileIsLoggedAndSkipped) {
  testing::LogCapture log;
  // The bytes ff and fe never occur in UTF-8, so the JSON parser refuses the text although its
  // structure is complete.
  chrome("Default", "{\"profile\":{\"name\":\"\xff\xfe\"}}");
  EXPECT_TRUE(check_browsers(places).empty());
  auto lines = log.messages("kelbo_lib::browsers");
  ASSERT_EQ(lines.size(), 1u);
  // Only the part up to the path is compared; what follows is the reason for the failure.
  EXPECT_TRUE(lines[0].starts_with("browser prefs " + (home / ".config/google-chrome/Default/Preferences").string() + ": "))
      << lines[0];
}

TEST_F(Browsers, FirefoxPrefsLinesAreReadByKey) {
  // What cannot be read leaves the default: folder list 1, no folder, and use of the download
  // folder. That covers a line without its closing ");" or its comma, a key in another case, and a
  // number too large for 64 bits. When a key is repeated the last line wins, so 2 and then 5 gives
  // 5. The quoted "false" is text, not the bare false, and changes nothing.
  const struct {
    const char* prefs;
    std::int64_t folder_list;
    std::optional<std::string> folder;
    bool use_download_folder;
  } cases[] = {
      {"", 1, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\", 2);\nuser_pref(\"browser.download.dir\", \"/srv/dl\");", 2,
       "/srv/dl", true},
      {"  user_pref( \"browser.download.folderList\" ,   0 );  \r\n", 0, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\", 2)\n", 1, std::nullopt, true},  // no closing ");"
      {"user_pref(\"browser.download.folderList\", abc);", 1, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\", +2);", 2, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\", -);", 1, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\", 99999999999999999999);", 1, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\", 2);\nuser_pref(\"browser.download.folderList\", 5);", 5,
       std::nullopt, true},
      {"user_pref(\"browser.download.dir\", \"C:\\\\Users\\\\T\\\\Files\");", 1, "C:\\Users\\T\\Files", true},
      {"user_pref(\"browser.download.useDownloadDir\", false);", 1, std::nullopt, false},
      {"user_pref(\"browser.download.useDownloadDir\", \"false\");", 1, std::nullopt, true},
      {"user_pref(\"Browser.download.folderList\", 2);", 1, std::nullopt, true},
      {"user_pref(\"browser.download.folderList\" 2);", 1, std::nullopt, true},  // no comma
  };
  for (auto& c : cases) {
    FirefoxProfile read = read_firefox_profile(c.prefs);
    EXPECT_EQ(read.folder_list, c.folder_list) << c.prefs;
    EXPECT_EQ(read.folder, c.folder) << c.prefs;
    EXPECT_EQ(read.use_download_folder, c.use_download_folder) << c.prefs;
  }
  // Every quote at either end goes, not just one pair, and the quote inside stays.
  EXPECT_EQ(trim_quotes("\"\"a\"b\"\""), "a\"b");
}

TEST_F(Browsers, FirefoxProfilesChooseTheirFolderByTheFolderList) {
  // The leading letters fix the order of the reports, which the checks below rely on by index. The
  // profiles.ini file and the Crash Reports folder, which has no prefs.js, must add none.
  firefox("a1.default-release", "");
  firefox("b2.desktop", "user_pref(\"browser.download.folderList\", 0);");
  firefox("c3.other", "user_pref(\"browser.download.folderList\", 2);\nuser_pref(\"browser.download.dir\", \"/srv/x\");");
  firefox("d4.nodir", "user_pref(\"browser.download.folderList\", 2);");
  firefox("e5.asks", "user_pref(\"browser.download.useDownloadDir\", false);");
  firefox("plain", "user_pref(\"browser.download.folderList\", 2);\nuser_pref(\"browser.download.dir\", \"" + downloads +
                       "\");");
  temp.write("home/.mozilla/firefox/profiles.ini", "[General]");
  fs::create_directories(home / ".mozilla/firefox/Crash Reports");

  auto reports = check_browsers(places);
  ASSERT_EQ(reports.size(), 6u);
  const std::string place = "Settings > General > Files and Applications";
  EXPECT_EQ(reports[0], (BrowserReport{"Firefox", "default-release", true, false, std::nullopt,
                                       "Saves to Downloads. Nothing to change."}));
  // Folder list 0 means the Desktop, whose path comes from places and not from the profile.
  EXPECT_EQ(reports[1].folder, desktop);
  EXPECT_FALSE(reports[1].ok);
  EXPECT_EQ(reports[1].advice, "Saves to " + desktop + ". In Firefox, open " + place + " and change the location to Downloads.");
  EXPECT_EQ(reports[2].folder, "/srv/x");
  // Folder list 2 points to browser.download.dir; with no such line there is no folder to complain
  // about, and the profile passes.
  EXPECT_TRUE(reports[3].ok);
  // A profile that asks is not ok even though it names no other folder.
  EXPECT_TRUE(reports[4].asks);
  EXPECT_FALSE(reports[4].ok);
  // A folder name without a dot is shown whole. Its folder list is 2, but the folder named is
  // Downloads itself, so it passes.
  EXPECT_EQ(reports[5].profile, "plain");
  EXPECT_TRUE(reports[5].ok);

  // Without a Desktop folder, folder-list 0 saves to no known folder.
  places.desktop.reset();
  EXPECT_TRUE(check_browsers(places)[1].ok);
}

TEST_F(Browsers, AReportIsWrittenWithItsKeysInOrder) {
  chrome("Default", R"({"download":{"default_directory":"/srv/elsewhere"}})");
  auto reports = check_browsers(places);
  ASSERT_EQ(reports.size(), 1u);
  // The whole text is compared because the order of the keys matters. A JSON type that sorts its
  // keys would put advice first.
  EXPECT_EQ(browser_report_to_json(reports[0]).dump(),
            R"({"browser":"Chrome","profile":"Default","ok":false,"asks":false,"folder":"/srv/elsewhere",)"
            R"("advice":"Saves to /srv/elsewhere. In Chrome, open Settings > Downloads and change the location to )"
            R"(Downloads."})");
  EXPECT_EQ(browser_report_to_json(browser_advice("Edge", "Default", false, std::nullopt, "x"))["folder"], Json());
}

// The check compares with the system's own Downloads and Desktop, not with the folders Kelbo looks in.
TEST_F(Browsers, PlacesAreTheSystemsFolders) {
  auto found = browser_places(KnownFolders{.home = home.string(), .desktop = desktop, .downloads = downloads});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->downloads, downloads);
  EXPECT_EQ(found->desktop, desktop);
  EXPECT_EQ(found->home, home);

  // Downloads is missing in two ways: not known at all, or the same as the home folder, which a
  // trailing slash must not hide.
  for (const KnownFolders& known : {KnownFolders{.home = home.string(), .desktop = desktop},
                                    KnownFolders{.home = home.string(), .downloads = home.string() + "/"}}) {
    auto missing = browser_places(known);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
    EXPECT_EQ(missing.error().message,
              "The Downloads folder could not be found. Check it in your file manager, then try again.");
  }
}

// With the Desktop left out of Kelbo's folders, and test folders of its own, a Firefox profile
// that saves to the system's Desktop is still reported. GLib reads the home and configuration
// folders once per process, so the command runs in a fresh one with the user's folders set.
TEST(BrowserCheckCommand, ComparesWithTheSystemsFoldersWhateverKelboLooksIn) {
  testing::TempFolder temp;
  const fs::path home = temp / "home";
  // The Desktop has a name other than "Desktop", so the test passes only if its path is read from
  // user-dirs.dirs and not put together from the home folder.
  for (auto folder : {"Schreibtisch", "Downloads"}) fs::create_directories(home / folder);
  temp.write("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  temp.write("home/.mozilla/firefox/x1y2.default-release/prefs.js",
             "user_pref(\"browser.download.folderList\", 0);\n");
  testing::ScopedEnv home_env("HOME", home.c_str());
  testing::ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").c_str());
  const std::string saves_to = (home / "Schreibtisch").string();

  // In this style the child starts the test program afresh and runs this test from its top, so it
  // makes its own folders and sets both variables before it reaches the block below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block must end the process itself: code 0 if the one report names the Desktop, 1
  // otherwise, with the answer printed to stderr to explain a failure. The roots given to the
  // state leave out the Desktop and put Downloads elsewhere, so an answer drawn from them would
  // not match.
  EXPECT_EXIT(
      {
        fs::create_directories(temp / "roots" / "Downloads");
        auto state = testing::make_app_state(
            temp / "data", Roots{.documents = (temp / "roots").string(), .downloads = (temp / "roots" / "Downloads").string()});
        ThreadPool pool("test-pool", 1);
        commands::CommandContext context;
        context.pool = &pool;
        context.state = state;
        auto answer = testing::call_command(context, "browser_check");
        const bool reported = answer.ok && answer.value.size() == 1 && answer.value[0]["profile"] == "default-release" &&
                              answer.value[0]["ok"] == false && answer.value[0]["folder"] == saves_to;
        if (!reported) std::fprintf(stderr, "answer: %s\n", answer.value.dump().c_str());
        std::exit(reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kelbo
