#pragma once
// Where each browser profile saves downloads: the Chromium-family browsers (Chrome, Edge, Brave)
// and Firefox, read from their settings files, profile by profile. Only reads: nothing is written
// and no browser setting is changed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"
#include "platform/known_folders.hpp"
#include "util/json.hpp"

namespace kelbo {

// One browser profile's download setting.
struct BrowserReport {
  std::string browser;  // "Chrome", "Edge", "Brave" or "Firefox"
  std::string profile;
  bool ok = false;  // saves into Downloads without asking
  bool asks = false;
  std::optional<std::string> folder;  // where it saves when that is not Downloads
  std::string advice;
  bool operator==(const BrowserReport&) const = default;
};

// {"browser", "profile", "ok", "asks", "folder", "advice"}.
Json browser_report_to_json(const BrowserReport& report);

// The folders the check reads: Downloads (required), the Desktop (Firefox may save there), the
// user's configuration folder (Chromium-family profiles) and the home folder (Firefox profiles).
struct BrowserPlaces {
  std::string downloads;
  std::optional<std::string> desktop;
  std::optional<std::filesystem::path> config_home;
  std::optional<std::filesystem::path> home;
};

// The places of the current user, from the system's own folders (system_known_folders, looked up
// afresh on each check): a browser saves where the system's Downloads and Desktop are, whatever
// folders Kelbo looks in (the Desktop may be left out of them, and test mode has folders of its
// own). Downloads set to the home folder itself names no folder, as for Kelbo's roots. The
// configuration folder is $XDG_CONFIG_HOME, else ~/.config. Fails (notFound) without a Downloads
// folder.
Result<BrowserPlaces> browser_places(const KnownFolders& known);

// Every profile's report: Chrome's, then Edge's, then Brave's, then Firefox's. Never fails.
std::vector<BrowserReport> check_browsers(const BrowserPlaces& places);

// The "Preferences" file of each profile folder ("Default", "Profile N") under a Chromium-family
// browser's folder that holds one as a regular file.
std::vector<std::filesystem::path> chromium_profiles(const std::filesystem::path& browser_folder);

struct ChromiumProfile {
  std::string name;
  bool asks = false;
  std::optional<std::string> folder;
};
ChromiumProfile read_chromium_profile(const nlohmann::json& preferences);

// Each folder under the Firefox profiles folder that holds a "prefs.js" regular file.
std::vector<std::filesystem::path> firefox_profiles(const std::filesystem::path& profiles_folder);

struct FirefoxProfile {
  std::int64_t folder_list = 1;  // 0 the Desktop, 2 `folder`, anything else Downloads
  std::optional<std::string> folder;
  bool use_download_folder = true;  // false: asks where to save each file
};
FirefoxProfile read_firefox_profile(std::string_view prefs_js);

BrowserReport browser_advice(std::string browser, std::string profile, bool asks, std::optional<std::string> folder,
                             std::string_view place);

// The text without any '"' at its start and its end.
std::string_view trim_quotes(std::string_view text);

}  // namespace kelbo
