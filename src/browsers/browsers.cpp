/*
 * Finds browser profiles on disk, reads their download settings and turns them into reports with
 * advice. browser_places settles the folders first; check_browsers then walks them and takes each
 * profile through a reader, unless_downloads and browser_advice. The readers begin with default
 * values and replace those they find in a usable form, so a missing setting is no error. A profile
 * whose file cannot be read or parsed is left out and the others go on. Nothing is cached between
 * calls.
 */
#include "browsers/browsers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <expected>
#include <cstdlib>

#include "error/messages.hpp"
#include "log/log.hpp"
#include "paths/paths.hpp"
#include "platform/known_folders.hpp"
#include "platform/regular_file.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kChromiumPlace = "Settings > Downloads";
constexpr std::string_view kFirefoxPlace = "Settings > General > Files and Applications";

// The Chromium-family browsers and their folders under the user's configuration folder, in the
// order the reports list them.
struct ChromiumBrowser {
  const char* name;
  // Joined to the configuration folder as a relative path, so it may have several components, as
  // Brave's does.
  const char* folder;
};
constexpr ChromiumBrowser kChromiumBrowsers[] = {
    {"Chrome", "google-chrome"},
    {"Edge", "microsoft-edge"},
    {"Brave", "BraveSoftware/Brave-Browser"},
};
constexpr const char* kFirefoxProfiles = ".mozilla/firefox";
// Far above any browser's settings file; a larger one is read only this far.
constexpr std::size_t kLargestSettingsFile = 64u << 20;

// The result is a view into the given text and must not outlive it. For " a b " the first kept
// index is 1 and the last 3, so substr(1, 3) gives "a b"; a text of blanks alone gives an empty
// view.
std::string_view trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The whole file as UTF-8 text, or why it could not be read.
std::expected<std::string, std::string> read_utf8(const fs::path& path) {
  // A browser's settings file is a regular file; anything else (a pipe would block) is not read.
  auto read = platform::read_regular_file(path, platform::Links::Follow, kLargestSettingsFile);
  if (!read) return std::unexpected(std::string("the file could not be read"));
  std::string bytes = std::move(*read);
  if (!is_valid_utf8(bytes)) return std::unexpected(std::string("the file is not UTF-8 text"));
  return bytes;
}

// Entries of a folder, in path order (byte order, component by component); nothing when it
// cannot be listed.
template <class Keep>
std::vector<fs::path> sorted_entries(const fs::path& folder, Keep keep) {
  std::vector<fs::path> kept;
  std::error_code error;
  // With an error code the constructor does not throw for a missing folder, the ordinary case for
  // a browser that is not installed.
  fs::directory_iterator entries(folder, error);
  if (error) return kept;
  // increment(error) reports a failure where ++ would throw. The walk then stops and the entries
  // kept so far are still returned.
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    // keep both filters and maps: it may return a path other than the entry, such as a file inside
    // it.
    if (auto candidate = keep(it->path())) kept.push_back(std::move(*candidate));
  }
  // Directory order is unspecified; sorting keeps the reports in the same order from one check to
  // the next.
  std::ranges::sort(kept);
  return kept;
}

// Null when the value is no object or lacks the key, so lookups can be chained on input of any
// shape. The pointer leads into `object` and lives no longer than it. A key holding JSON null
// gives a non-null pointer, hence the type checks in the callers.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Anything that is not a whole number in range gives 1, the value that means Downloads: "2" and
// "+2" give 2, while "", "2x" and a number too large for 64 bits give 1. The plus sign is taken
// off by hand because from_chars does not accept one.
std::int64_t read_folder_list(std::string_view value) {
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 1;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return 1;
  // from_chars takes a '-' of its own; a second sign ("+-1") is not a number.
  if (digits.size() != value.size() && digits.front() == '-') return 1;
  return number;
}

// Each pair of backslashes becomes one and everything else stays as it is. Three in a row become
// two: the first pair collapses, then the third is copied alone.
std::string unescape_backslashes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

// A folder naming the Downloads folder counts as none.
std::optional<std::string> unless_downloads(std::optional<std::string> folder, const std::string& downloads) {
  if (folder && same_path(*folder, downloads)) return std::nullopt;
  return folder;
}

}  // namespace

Json browser_report_to_json(const BrowserReport& report) {
  Json json = Json::object();
  json["browser"] = report.browser;
  json["profile"] = report.profile;
  json["ok"] = report.ok;
  json["asks"] = report.asks;
  // A missing folder is written as null, so the key is present either way.
  json["folder"] = report.folder ? Json(*report.folder) : Json();
  json["advice"] = report.advice;
  return json;
}

Result<BrowserPlaces> browser_places(const KnownFolders& known) {
  if (!known.downloads || (known.home && same_path(*known.downloads, *known.home)))
    return fail(ErrorCode::NotFound, messages::kDownloadsNotFound);
  BrowserPlaces places{*known.downloads, known.desktop, std::nullopt, std::nullopt};
  if (known.home) places.home = fs::path(*known.home);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative XDG_CONFIG_HOME falls back to .config under the home folder. With
  // no home folder either, config_home stays empty and check_browsers skips the Chromium family.
  if (config && config[0] == '/')
    places.config_home = fs::path(config);
  else if (places.home)
    places.config_home = *places.home / ".config";
  return places;
}

// Takes off every quote at both ends, not one matching pair. The result is a view into the given
// text.
std::string_view trim_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// The order is by bytes, not by number: "Default", "Profile 1", "Profile 10", "Profile 2".
std::vector<fs::path> chromium_profiles(const fs::path& browser_folder) {
  return sorted_entries(browser_folder, [](const fs::path& entry) -> std::optional<fs::path> {
    const std::string name = entry.filename().string();
    // The space after "Profile" matters: "Profile 1" passes, "Profiles" and "System Profile" do
    // not.
    if (name != "Default" && !name.starts_with("Profile ")) return std::nullopt;
    fs::path preferences = entry / "Preferences";
    if (!leads_to_regular_file(preferences.string())) return std::nullopt;
    return preferences;
  });
}

// Each value's type is checked before get, which throws on a mismatch. A setting of the wrong type
// therefore leaves the default in place.
ChromiumProfile read_chromium_profile(const nlohmann::json& preferences) {
  ChromiumProfile profile{"Default", false, std::nullopt};
  if (auto* section = member(preferences, "profile"))
    if (auto* name = member(*section, "name"); name && name->is_string()) profile.name = name->get<std::string>();
  if (auto* download = member(preferences, "download")) {
    if (auto* prompt = member(*download, "prompt_for_download"); prompt && prompt->is_boolean())
      profile.asks = prompt->get<bool>();
    if (auto* folder = member(*download, "default_directory"); folder && folder->is_string()) {
      std::string text = folder->get<std::string>();
      // Blanks alone count as no folder; otherwise the text is kept untrimmed, since a path may
      // hold blanks at its ends.
      if (!trim_blanks(text).empty()) profile.folder = std::move(text);
    }
  }
  return profile;
}

// Returns the folder rather than the file, because check_browsers takes the profile's name from
// it.
std::vector<fs::path> firefox_profiles(const fs::path& profiles_folder) {
  return sorted_entries(profiles_folder, [](const fs::path& entry) -> std::optional<fs::path> {
    if (!leads_to_regular_file((entry / "prefs.js").string())) return std::nullopt;
    return entry;
  });
}

// Reads the file line by line without running it as script. Lines of another form are skipped, and
// when a key is repeated the last one wins.
FirefoxProfile read_firefox_profile(std::string_view prefs_js) {
  FirefoxProfile profile;
  while (!prefs_js.empty()) {
    auto end = prefs_js.find('\n');
    std::string_view line = prefs_js.substr(0, end);
    // Moves on before any `continue` below, so the loop ends even when every line is skipped; a
    // last line without a newline uses up the rest.
    prefs_js.remove_prefix(end == std::string_view::npos ? prefs_js.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_blanks(line);
    // "user_pref(" has 10 characters and ");" has 2. The length test keeps the two from
    // overlapping and size() - 12 from wrapping around.
    if (line.size() < 12 || !line.starts_with("user_pref(") || !line.ends_with(");")) continue;
    std::string_view inner = line.substr(10, line.size() - 12);
    // The first comma ends the key, so a folder name with commas stays whole in the value.
    auto comma = inner.find(',');
    if (comma == std::string_view::npos) continue;
    std::string_view key = trim_quotes(trim_blanks(inner.substr(0, comma)));
    std::string_view value = trim_blanks(inner.substr(comma + 1));
    // The folder's outer quotes go first, then its doubled backslashes. For useDownloadDir, only
    // the exact word false turns the setting off.
    if (key == "browser.download.dir")
      profile.folder = unescape_backslashes(trim_quotes(value));
    else if (key == "browser.download.folderList")
      profile.folder_list = read_folder_list(value);
    else if (key == "browser.download.useDownloadDir")
      profile.use_download_folder = value != "false";
  }
  return profile;
}

// `folder` must already be empty when it names Downloads, as unless_downloads arranges; a folder
// given here is reported as one to change. Asking takes precedence in the advice, though the
// folder stays in the report.
BrowserReport browser_advice(std::string browser, std::string profile, bool asks, std::optional<std::string> folder,
                             std::string_view place) {
  // browser and folder are moved from here, so the texts below read them from the report.
  BrowserReport report{std::move(browser), std::move(profile), !folder && !asks, asks, std::move(folder), {}};
  if (asks)
    report.advice = fmt::format("Asks where to save each file. In {}, open {} and turn that off, with the location set "
                                "to Downloads.",
                                report.browser, place);
  else if (report.folder)
    report.advice = fmt::format("Saves to {}. In {}, open {} and change the location to Downloads.", *report.folder,
                                report.browser, place);
  else
    report.advice = "Saves to Downloads. Nothing to change.";
  return report;
}

std::vector<BrowserReport> check_browsers(const BrowserPlaces& places) {
  std::vector<BrowserReport> reports;
  if (places.config_home) {
    for (const ChromiumBrowser& browser : kChromiumBrowsers) {
      for (const fs::path& preferences : chromium_profiles(*places.config_home / browser.folder)) {
        auto text = read_utf8(preferences);
        if (!text) {
          log::target("kelbo_lib::browsers").debug("browser prefs {}: {}", preferences.string(), text.error());
          continue;
        }
        // The false turns exceptions off: broken JSON comes back as a discarded value, tested
        // next.
        auto value = nlohmann::json::parse(*text, nullptr, false);
        if (value.is_discarded()) continue;
        ChromiumProfile profile = read_chromium_profile(value);
        reports.push_back(browser_advice(browser.name, std::move(profile.name), profile.asks,
                                         unless_downloads(std::move(profile.folder), places.downloads), kChromiumPlace));
      }
    }
  }
  // The Chromium part can have run without a home folder, through XDG_CONFIG_HOME, so its reports
  // are returned.
  if (!places.home) return reports;
  for (const fs::path& folder : firefox_profiles(*places.home / kFirefoxProfiles)) {
    const std::string name = lossy_utf8(folder.filename().string());
    auto dot = name.find('.');
    // The name is what follows the first dot: "ab12.default-release" gives "default-release".
    // Without a dot the whole folder name is used.
    std::string profile = dot == std::string::npos ? name : name.substr(dot + 1);
    auto text = read_utf8(folder / "prefs.js");
    if (!text) continue;
    FirefoxProfile prefs = read_firefox_profile(*text);
    // Stays empty for Downloads, and also when the chosen folder is unknown. With folder_list 1 a
    // stored folder is ignored; with 2 and "/data" the report names "/data".
    std::optional<std::string> saves_to;
    if (prefs.folder_list == 2)
      saves_to = prefs.folder;
    else if (prefs.folder_list == 0)
      saves_to = places.desktop;
    reports.push_back(browser_advice("Firefox", std::move(profile), !prefs.use_download_folder,
                                     unless_downloads(std::move(saves_to), places.downloads), kFirefoxPlace));
  }
  return reports;
}

}  // namespace kelbo
