#pragma once
// The user's preferences: one JSON record stored under the settings key "settings", read
// forgivingly (an unreadable part takes its default and is reported, never the whole record),
// written whole.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"

namespace kelbo {

class AppState;

inline constexpr const char* kSettingsKey = "settings";
// Followed by the Unix seconds at which an unreadable settings text was set aside.
inline constexpr const char* kUnreadableSettingsKeyPrefix = "settings.unreadable-";

// A named span of days; the days are "%Y-%m-%d" texts, stored as sent and not checked (the
// page sends an empty text for a side not chosen yet).
struct DateRange {
  std::string name;
  std::string start;
  std::string end;
  bool operator==(const DateRange&) const = default;
};

// Files whose name holds one of the words go to this folder under School Files.
struct SubjectRule {
  std::string folder;
  std::vector<std::string> words;
  bool operator==(const SubjectRule&) const = default;
};

// Field order is the order of the JSON keys.
struct Settings {
  bool start_at_login = true;
  bool notifications = true;
  bool tour_done = false;
  std::optional<DateRange> school_year;
  std::vector<DateRange> quarters;
  std::vector<std::string> extra_folders;     // folders the user added to the folders to look in
  std::vector<std::string> excluded_folders;  // known folders the user took out of them
  std::vector<SubjectRule> subject_rules;     // empty: the built-in rules
  bool check_updates = true;
  bool todo_seen = false;
  bool operator==(const Settings&) const = default;
};

// {"name", "start", "end"}.
Json write_date_range(const DateRange& range);
// [{"folder", "words"}, ...]; also the reply of the built-in rules.
Json write_subject_rules(const std::vector<SubjectRule>& rules);
// The ten keys, always all present, in field order; schoolYear null when absent.
Json write_settings(const Settings& settings);
// The compact text of write_settings: the stored text and the reply body of every command that
// answers a Settings.
std::string settings_to_json(const Settings& settings);

// The record's reader: a key left out keeps its default and unknown keys are passed over; a value
// of the wrong type anywhere (null included, except for schoolYear) is the reader's failure, named
// by its key.
Settings read_settings_record(RecordReader& in);

// Reads a record strictly: any failure of the reader refuses the whole record, with a reason that
// names the key.
std::expected<Settings, std::string> settings_from_json(const Json& value);

// The stored record, from a connection its caller holds alone. Never fails: no row gives the
// defaults; an unreadable part gives its default with a warning, and the unreadable text is
// kept once under a key of its own.
Settings read_settings(sqlite::Connection& db);

// read_settings under the database lock.
Settings load_settings(const AppState& state);

// Stores the whole record. A failure answers kind Db, "Kelbo could not save that. Try again in
// a moment.", and the stored record stays as it was.
Result<void> save_settings(const AppState& state, const Settings& settings);

// The read-change-save of every writer that keeps part of the stored record (the settings
// command keeps the folder lists, the folder commands keep the rest): loads the record, lets
// `change` edit it or refuse (then nothing is saved), saves it and answers it, all under the
// settings guard. `change` runs without the database lock and must not save settings itself.
Result<Settings> update_settings(const AppState& state, const std::function<Result<void>(Settings&)>& change);

}  // namespace kelbo
