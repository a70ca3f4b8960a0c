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

using nlohmann::json;

// Why a value could not be read, in the words of a JSON reader.
using Reason = std::string;
template <class T>
using Read = std::expected<T, Reason>;

std::unexpected<Reason> expected_but_found(std::string_view wanted, const json& value) {
  return std::unexpected(fmt::format("expected {}, found {}", wanted, value.type_name()));
}

Read<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return expected_but_found("true or false", value);
  return value.get<bool>();
}

Read<std::string> read_text(const json& value) {
  if (!value.is_string()) return expected_but_found("a text", value);
  return value.get<std::string>();
}

// An array whose every element reads; the first element that does not refuses the whole list.
template <class Reader>
auto read_list(const json& value, Reader read_element) -> Read<std::vector<typename decltype(read_element(value))::value_type>> {
  if (!value.is_array()) return expected_but_found("a list", value);
  std::vector<typename decltype(read_element(value))::value_type> items;
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = read_element(value[i]);
    if (!item) return std::unexpected(fmt::format("item {}: {}", i, item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

Read<std::vector<std::string>> read_texts(const json& value) { return read_list(value, read_text); }

// A key of a nested record: missing or of another type makes the record unreadable.
Read<std::string> read_text_key(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return std::unexpected(fmt::format("missing key {}", key));
  auto text = read_text(*found);
  if (!text) return std::unexpected(fmt::format("{}: {}", key, text.error()));
  return text;
}

Read<DateRange> read_date_range(const json& value) {
  if (!value.is_object()) return expected_but_found("a date range", value);
  auto name = read_text_key(value, "name");
  if (!name) return std::unexpected(name.error());
  auto start = read_text_key(value, "start");
  if (!start) return std::unexpected(start.error());
  auto end = read_text_key(value, "end");
  if (!end) return std::unexpected(end.error());
  return DateRange{std::move(*name), std::move(*start), std::move(*end)};
}

Read<std::optional<DateRange>> read_school_year(const json& value) {
  if (value.is_null()) return std::nullopt;
  return read_date_range(value);
}

Read<SubjectRule> read_subject_rule(const json& value) {
  if (!value.is_object()) return expected_but_found("a subject rule", value);
  auto folder = read_text_key(value, "folder");
  if (!folder) return std::unexpected(folder.error());
  auto words = value.find("words");
  if (words == value.end()) return std::unexpected(Reason("missing key words"));
  auto texts = read_texts(*words);
  if (!texts) return std::unexpected("words: " + texts.error());
  return SubjectRule{std::move(*folder), std::move(*texts)};
}

// One key of the record: reads its value into the record, or answers why it could not.
struct Field {
  const char* key;
  std::function<std::optional<Reason>(const json&, Settings&)> read;
};

template <class T, class Reader>
Field field(const char* key, T Settings::*member, Reader reader) {
  return {key, [member, reader](const json& value, Settings& settings) -> std::optional<Reason> {
            auto read = reader(value);
            if (!read) return read.error();
            settings.*member = std::move(*read);
            return std::nullopt;
          }};
}

const std::vector<Field>& fields() {
  static const std::vector<Field> all = {
      field("startAtLogin", &Settings::start_at_login, read_bool),
      field("notifications", &Settings::notifications, read_bool),
      field("tourDone", &Settings::tour_done, read_bool),
      field("schoolYear", &Settings::school_year, read_school_year),
      field("quarters", &Settings::quarters, [](const json& v) { return read_list(v, read_date_range); }),
      field("extraFolders", &Settings::extra_folders, read_texts),
      field("excludedFolders", &Settings::excluded_folders, read_texts),
      field("subjectRules", &Settings::subject_rules, [](const json& v) { return read_list(v, read_subject_rule); }),
      field("checkUpdates", &Settings::check_updates, read_bool),
      field("todoSeen", &Settings::todo_seen, read_bool),
  };
  return all;
}

struct Unreadable {
  std::string key;
  Reason reason;
};

// Reads the known keys of an object into `settings` in field order; a key left out keeps its
// default, others are passed over. Answers the keys whose values broke their rule.
std::vector<Unreadable> read_fields(const json& object, Settings& settings) {
  std::vector<Unreadable> unreadable;
  for (auto& f : fields()) {
    auto value = object.find(f.key);
    if (value == object.end()) continue;
    if (auto reason = f.read(*value, settings)) unreadable.push_back({f.key, std::move(*reason)});
  }
  return unreadable;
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

std::expected<Settings, std::string> settings_from_json(const json& value) {
  if (!value.is_object()) return expected_but_found("an object", value);
  Settings settings;
  auto unreadable = read_fields(value, settings);
  if (!unreadable.empty()) return std::unexpected(unreadable.front().key + ": " + unreadable.front().reason);
  return settings;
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
  json value;
  try {
    value = json::parse(text);
  } catch (const json::exception& error) {
    log.warn("settings text could not be read ({}); using the defaults", error.what());
    unreadable.push_back(kSettingsKey);
  }
  if (unreadable.empty() && !value.is_object()) {
    log.warn("settings text is not an object; using the defaults");
    unreadable.push_back(kSettingsKey);
  }
  if (unreadable.empty()) {
    for (auto& field : read_fields(value, settings)) {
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
