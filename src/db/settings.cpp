#include "db/settings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <ctime>
#include <utility>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "log/log.hpp"
#include "state/state.hpp"

namespace kelbo {
namespace {

DateRange read_date_range(RecordReader& in) {
  DateRange range;
  range.name = in.text("name");
  range.start = in.text("start");
  range.end = in.text("end");
  return range;
}

SubjectRule read_subject_rule(RecordReader& in) {
  SubjectRule rule;
  rule.folder = in.text("folder");
  rule.words = in.texts("words");
  return rule;
}

// Reads the known keys of the record into `settings`, in field order; a key left out or unreadable
// keeps its value, other keys are passed over. The reader keeps the keys that broke their rule.
void read_fields(RecordReader& in, Settings& settings) {
  in.maybe("startAtLogin", settings.start_at_login);
  in.maybe("notifications", settings.notifications);
  in.maybe("tourDone", settings.tour_done);
  in.maybe("schoolYear", settings.school_year, read_date_range);
  in.maybe("quarters", settings.quarters, read_date_range);
  in.maybe("extraFolders", settings.extra_folders);
  in.maybe("excludedFolders", settings.excluded_folders);
  in.maybe("subjectRules", settings.subject_rules, read_subject_rule);
  in.maybe("checkUpdates", settings.check_updates);
  in.maybe("todoSeen", settings.todo_seen);
}

// A key for a copy of an unreadable text: the current second, with "-2", "-3" ... after it when
// another copy already took that second, so that no kept copy is ever overwritten.
Result<std::string> free_unreadable_key(sqlite::Connection& db) {
  const std::string base = kUnreadableSettingsKeyPrefix + std::to_string(std::time(nullptr));
  std::string key = base;
  for (int n = 2;; ++n) {
    auto taken = get_setting(db, key);
    if (!taken) return std::unexpected(taken.error());
    if (!*taken) return key;
    key = fmt::format("{}-{}", base, n);
  }
}

// Keeps one copy of each distinct unreadable text, so that the user's preferences can still be
// recovered by hand once a save has replaced them.
void keep_unreadable_text(sqlite::Connection& db, const std::string& text) {
  auto& log = log::target("kelbo_lib::commands");
  auto kept_already = [&]() -> sqlite::SqlResult<bool> {
    auto probe = db.prepare("SELECT 1 FROM settings WHERE key LIKE 'settings.unreadable-%' AND value = ?1");
    if (!probe) return std::unexpected(probe.error());
    if (auto bound = probe->bind(1, text); !bound) return std::unexpected(bound.error());
    return probe->step();
  }();
  if (!kept_already) {
    log.warn("could not look for kept settings text: {}", kept_already.error().message);
    return;
  }
  if (*kept_already) return;

  auto key = free_unreadable_key(db);
  if (key) {
    if (auto stored = set_setting(db, *key, text); !stored) key = std::unexpected(stored.error());
  }
  if (key)
    log.warn("the unreadable settings text is kept as {}", *key);
  else
    log.warn("the unreadable settings text could not be kept: {}", key.error().message);
}

Result<void> store_settings(const AppState& state, const Settings& settings) {
  const std::string text = settings_to_json(settings);  // before the lock: others wait less
  auto db = lock_db(state);
  if (auto stored = set_setting(*db, kSettingsKey, text); !stored) {
    AppError error = stored.error();
    error.message = messages::kDbWrite;
    return std::unexpected(std::move(error));
  }
  return {};
}

}  // namespace

Json write_date_range(const DateRange& range) {
  Json out = Json::object();
  out["name"] = range.name;
  out["start"] = range.start;
  out["end"] = range.end;
  return out;
}

Json write_subject_rules(const std::vector<SubjectRule>& rules) {
  Json out = Json::array();
  for (auto& rule : rules) {
    Json item = Json::object();
    item["folder"] = rule.folder;
    item["words"] = rule.words;
    out.push_back(std::move(item));
  }
  return out;
}

Json write_settings(const Settings& settings) {
  Json quarters = Json::array();
  for (auto& quarter : settings.quarters) quarters.push_back(write_date_range(quarter));
  Json out = Json::object();
  out["startAtLogin"] = settings.start_at_login;
  out["notifications"] = settings.notifications;
  out["tourDone"] = settings.tour_done;
  out["schoolYear"] = settings.school_year ? write_date_range(*settings.school_year) : Json(nullptr);
  out["quarters"] = std::move(quarters);
  out["extraFolders"] = settings.extra_folders;
  out["excludedFolders"] = settings.excluded_folders;
  out["subjectRules"] = write_subject_rules(settings.subject_rules);
  out["checkUpdates"] = settings.check_updates;
  out["todoSeen"] = settings.todo_seen;
  return out;
}

std::string settings_to_json(const Settings& settings) { return dump_json(write_settings(settings)); }

Settings read_settings_record(RecordReader& in) {
  Settings settings;
  read_fields(in, settings);
  return settings;
}

std::expected<Settings, std::string> settings_from_json(const Json& value) {
  return RecordReader::record(value, read_settings_record);
}

Settings read_settings(sqlite::Connection& db) {
  auto& log = log::target("kelbo_lib::commands");
  auto stored = get_setting(db, kSettingsKey);
  if (!stored) {
    log.warn("settings could not be loaded: {}", stored.error().message);
    return {};
  }
  if (!*stored) return {};
  const std::string& text = **stored;

  Settings settings;
  std::vector<std::string> unreadable;
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::exception& error) {
    log.warn("settings text could not be read ({}); using the defaults", error.what());
    unreadable.push_back(kSettingsKey);
  }
  if (unreadable.empty() && !value.is_object()) {
    log.warn("settings text is not an object; using the defaults");
    unreadable.push_back(kSettingsKey);
  }
  if (unreadable.empty()) {
    RecordReader in(value);
    read_fields(in, settings);
    for (auto& field : in.failures()) {
      log.warn("settings field {} could not be read ({}); its default is used", field.key, field.reason);
      unreadable.push_back(field.key);
    }
  }

  if (!unreadable.empty()) {
    log.warn("settings could not be read in full; reset to the defaults: {}", fmt::join(unreadable, ", "));
    keep_unreadable_text(db, text);
  }
  return settings;
}

Settings load_settings(const AppState& state) {
  auto db = lock_db(state);
  return read_settings(*db);
}

Result<void> save_settings(const AppState& state, const Settings& settings) {
  auto guard = lock_settings(state);
  return store_settings(state, settings);
}

Result<Settings> update_settings(const AppState& state, const std::function<Result<void>(Settings&)>& change) {
  auto guard = lock_settings(state);
  Settings settings = load_settings(state);
  if (auto changed = change(settings); !changed) return std::unexpected(changed.error());
  if (auto saved = store_settings(state, settings); !saved) return std::unexpected(saved.error());
  return settings;
}

}  // namespace kelbo
