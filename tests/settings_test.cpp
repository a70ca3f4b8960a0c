/*
 * Checks how a settings record becomes one compact JSON text in the settings table and comes back,
 * under two different rules. Stored text is read field by field: what cannot be read takes its
 * default, a warning is logged and the whole text is copied to a key of its own, so it is still
 * there after the next save. An argument from a caller is refused whole at its first wrong field.
 * Other tests cover writes that fail, updates from several threads, which must read, change and
 * save as one step, and the built-in subject rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <thread>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "error/messages.hpp"
#include "filing/subject_rules.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

using Strings = std::vector<std::string>;

// The exact text of a default record, ten keys in their stored order. A field that is added,
// renamed or moved changes this text and the one in the unknown-key test below.
constexpr const char* kDefaultsText =
    R"({"startAtLogin":true,"notifications":true,"tourDone":false,"schoolYear":null,"quarters":[],)"
    R"("extraFolders":[],"excludedFolders":[],"subjectRules":[],"checkUpdates":true,"todoSeen":false})";

// A record with every field away from its default, texts that need escapes included.
Settings full_record() {
  // The names have to follow the order of declaration in Settings. A field left out here would
  // take its default without a word, so a new field needs a line of its own for the round trips to
  // cover it. Empty dates and a rule with no words are included to show that empty values survive.
  return {
      .start_at_login = false,
      .notifications = false,
      .tour_done = true,
      .school_year = DateRange{"School year", "2025-06-16", ""},
      .quarters = {{"Q1", "2025-06-16", "2025-08-29"}, {"Q2", "", ""}},
      .extra_folders = {"/home/t/Class \"A\"", "/media/t/USB\\drive"},
      .excluded_folders = {"/home/t/Music"},
      .subject_rules = {{"Araling Panlipunan", {"ap", "kasaysayan"}}, {"Ñ Folder", {}}},
      .check_updates = false,
      .todo_seen = true,
  };
}

// The rows under "settings.unreadable-", by key.
std::map<std::string, std::string> kept_copies(sqlite::Connection& db) {
  auto query = db.prepare("SELECT key, value FROM settings WHERE key LIKE 'settings.unreadable-%' ORDER BY key");
  // A failed prepare or step ends the loop just as the last row does, so an empty map can also
  // mean that the table could not be read.
  std::map<std::string, std::string> rows;
  while (query && query->step().value_or(false)) rows[query->text(0).value()] = query->text(1).value();
  return rows;
}

// Each helper locks the database for its one statement and lets go at the end of it, so they can
// be called one after another and between saves.
struct SettingsStore : ::testing::Test {
  testing::TempFolder tmp;
  std::shared_ptr<AppState> state = testing::make_app_state(tmp.path());

  // Goes round save_settings, so a test can store text that is not valid settings or not JSON at
  // all.
  void store_text(const std::string& text) { ASSERT_TRUE(set_setting(*lock_db(*state), kSettingsKey, text)); }
  Settings read() { return read_settings(*lock_db(*state)); }
  std::map<std::string, std::string> copies() { return kept_copies(*lock_db(*state)); }
};

TEST_F(SettingsStore, NoRowGivesTheDefaultsSilently) {
  testing::LogCapture log;
  EXPECT_EQ(load_settings(*state), Settings{});
  EXPECT_TRUE(log.lines().empty());
  // The lookup itself succeeds and finds nothing: reading the defaults must not create the row.
  EXPECT_FALSE(get_setting(*lock_db(*state), kSettingsKey).value());
}

TEST_F(SettingsStore, TheStoredTextIsCompactWithEveryKeyInOrder) {
  EXPECT_EQ(settings_to_json(Settings{}), kDefaultsText);
  EXPECT_EQ(settings_to_json(full_record()),
            R"({"startAtLogin":false,"notifications":false,"tourDone":true,)"
            R"("schoolYear":{"name":"School year","start":"2025-06-16","end":""},)"
            R"("quarters":[{"name":"Q1","start":"2025-06-16","end":"2025-08-29"},{"name":"Q2","start":"","end":""}],)"
            R"("extraFolders":["/home/t/Class \"A\"","/media/t/USB\\drive"],"excludedFolders":["/home/t/Music"],)"
            R"("subjectRules":[{"folder":"Araling Panlipunan","words":["ap","kasaysayan"]},{"folder":"Ñ Folder","words":[]}],)"
            R"("checkUpdates":false,"todoSeen":true})");
  ASSERT_TRUE(save_settings(*state, full_record()));
  EXPECT_EQ(get_setting(*lock_db(*state), kSettingsKey).value(), settings_to_json(full_record()));
}

TEST_F(SettingsStore, SavedThenReadIsTheSameRecord) {
  testing::LogCapture log;
  ASSERT_TRUE(save_settings(*state, full_record()));
  EXPECT_EQ(load_settings(*state), full_record());
  // Saving the defaults over a full record shows that lists and the school year are emptied, not
  // merged with what was stored before.
  ASSERT_TRUE(save_settings(*state, Settings{}));
  EXPECT_EQ(load_settings(*state), Settings{});
  EXPECT_TRUE(log.lines().empty());
}

// The reasons inside the warnings are the JSON reader's; "…" stands for them here.
void expect_lines(const std::vector<std::string>& got, const Strings& want, const std::string& text) {
  // The sizes must agree before the loop indexes both lists; on a mismatch the helper returns
  // here.
  ASSERT_EQ(got.size(), want.size()) << text << "\n" << ::testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto gap = want[i].find("…");
    if (gap == std::string::npos) {
      EXPECT_EQ(got[i], want[i]) << text;
      continue;
    }
    // "…" takes three bytes in UTF-8, so the tail starts after the length of that text and not one
    // byte on.
    std::string head = want[i].substr(0, gap), tail = want[i].substr(gap + std::string("…").size());
    // The line must be longer than head and tail together, which means there is a reason between
    // them and that the two cannot match overlapping parts of a short line.
    EXPECT_TRUE(got[i].size() > head.size() + tail.size() && got[i].starts_with(head) && got[i].ends_with(tail))
        << text << "\n  got:  " << got[i] << "\n  want: " << want[i];
  }
}

TEST_F(SettingsStore, TheReadForgivesFieldByField) {
  struct Case {
    std::string text;
    Settings read;
    Strings warnings;  // target kelbo_lib::commands
  };
  // Starts from the defaults and applies one change, so each case states just the fields that
  // differ.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  // Text that is no JSON object resets everything, reported under the name "settings". Otherwise
  // the damage stays within a field, but one bad item costs its whole list: Q2 without "end" takes
  // Q1 with it. Null is accepted for schoolYear, whose default it is, and not for flags or lists.
  // Unknown keys pass in silence. Warnings follow the order of the record: "quarters" stands last
  // in its text yet is reported second.
  const Case cases[] = {
      {"",
       {},
       {"settings text could not be read (…); using the defaults",
        "settings could not be read in full; reset to the defaults: settings"}},
      {"{} trailing",
       {},
       {"settings text could not be read (…); using the defaults",
        "settings could not be read in full; reset to the defaults: settings"}},
      {"[true, false]",
       {},
       {"settings text is not an object; using the defaults",
        "settings could not be read in full; reset to the defaults: settings"}},
      {"null",
       {},
       {"settings text is not an object; using the defaults",
        "settings could not be read in full; reset to the defaults: settings"}},
      {" {} ", {}, {}},
      {R"({"startAtLogin":null,"notifications":false})",
       with([](Settings& s) { s.notifications = false; }),
       {"settings field startAtLogin could not be read (…); its default is used",
        "settings could not be read in full; reset to the defaults: startAtLogin"}},
      {R"({"schoolYear":null,"tourDone":true,"someday":[1,2]})", with([](Settings& s) { s.tour_done = true; }), {}},
      {R"({"schoolYear":"2025-2026"})",
       {},
       {"settings field schoolYear could not be read (…); its default is used",
        "settings could not be read in full; reset to the defaults: schoolYear"}},
      {R"({"schoolYear":{"name":"SY","start":"2025-06-16","end":"","note":1}})",
       with([](Settings& s) { s.school_year = DateRange{"SY", "2025-06-16", ""}; }),
       {}},
      {R"({"quarters":[{"name":"Q1","start":"a","end":"b"},{"name":"Q2","start":"c"}],"todoSeen":true})",
       with([](Settings& s) { s.todo_seen = true; }),
       {"settings field quarters could not be read (…); its default is used",
        "settings could not be read in full; reset to the defaults: quarters"}},
      {R"({"startAtLogin":1,"extraFolders":["/a",2],"excludedFolders":{},"subjectRules":[{"folder":"Math"}],)"
       R"("checkUpdates":"yes","notifications":false,"quarters":null})",
       with([](Settings& s) { s.notifications = false; }),
       {"settings field startAtLogin could not be read (…); its default is used",
        "settings field quarters could not be read (…); its default is used",
        "settings field extraFolders could not be read (…); its default is used",
        "settings field excludedFolders could not be read (…); its default is used",
        "settings field subjectRules could not be read (…); its default is used",
        "settings field checkUpdates could not be read (…); its default is used",
        "settings could not be read in full; reset to the defaults: startAtLogin, quarters, extraFolders, "
        "excludedFolders, subjectRules, checkUpdates"}},
      {R"({"subjectRules":[{"folder":"Math","words":["math",1]}],"extraFolders":["/x"]})",
       with([](Settings& s) { s.extra_folders = {"/x"}; }),
       {"settings field subjectRules could not be read (…); its default is used",
        "settings could not be read in full; reset to the defaults: subjectRules"}},
  };
  for (auto& c : cases) {
    store_text(c.text);
    // The cases share one database and copies pile up, so each case compares the copies before and
    // after its own read.
    auto before = copies();
    // A new capture for each case, so lines from earlier reads cannot be counted here.
    testing::LogCapture log;
    EXPECT_EQ(read(), c.read) << c.text;
    auto keep_lines = log.messages("kelbo_lib::commands");
    auto after = copies();
    // A text read in full must leave no line at all, of whatever source, and no copy.
    if (c.warnings.empty()) {
      EXPECT_TRUE(log.lines().empty()) << c.text;
      EXPECT_EQ(after, before) << c.text;
      continue;
    }
    // The warnings, then the line of the one copy kept.
    ASSERT_FALSE(keep_lines.empty()) << c.text;
    // The line about the copy is logged last; it is taken off so that the rest can be matched
    // against the expected warnings.
    std::string kept = keep_lines.back();
    keep_lines.pop_back();
    expect_lines(keep_lines, c.warnings, c.text);
    // Exactly one new copy, which relies on every unreadable text in the table being different:
    // one already kept would not be copied again.
    ASSERT_EQ(after.size(), before.size() + 1) << c.text;
    for (auto& [key, value] : after) {
      if (before.contains(key)) continue;
      EXPECT_EQ(value, c.text);
      // The key contains the time of the read, so it is taken from the database and then looked
      // for in the log line.
      EXPECT_EQ(kept, "the unreadable settings text is kept as " + key);
    }
  }
}

TEST_F(SettingsStore, EachDistinctUnreadableTextIsKeptOnce) {
  const std::string first = R"({"startAtLogin":"no"})";
  store_text(first);
  testing::LogCapture log;
  // The warning comes with each of the three reads, while the text is copied at the first one
  // alone. Without that check a damaged record would add a row at every read.
  for (int i = 0; i < 3; ++i) read();
  Strings lines = log.messages("kelbo_lib::commands");
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "settings could not be read in full; reset to the defaults: startAtLogin"),
            3);
  auto copies_now = copies();
  ASSERT_EQ(copies_now.size(), 1u);
  const auto& [key, value] = *copies_now.begin();
  EXPECT_EQ(value, first);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "the unreadable settings text is kept as " + key), 1);
  // What follows the prefix is the time in seconds since 1970. Five seconds of difference leave
  // room for a slow run.
  const std::time_t seconds = std::stoll(key.substr(std::string(kUnreadableSettingsKeyPrefix).size()));
  EXPECT_LE(std::abs(seconds - std::time(nullptr)), 5);

  // A different unreadable text gets a copy of its own, also within the same second.
  store_text("{");
  // Two reads of the new text, so the count of 2 below shows both that it was copied and that it
  // was copied once.
  read();
  read();
  copies_now = copies();
  ASSERT_EQ(copies_now.size(), 2u);

  // After a save the read is quiet again; the copies stay.
  Settings read_back = read();
  // The record as read replaces the damaged text in the main row with complete JSON, which is why
  // the next read has nothing to report.
  ASSERT_TRUE(save_settings(*state, read_back));
  // Drops the warnings of the reads above, so the check for silence covers the read after the
  // save.
  log.clear();
  EXPECT_EQ(read(), read_back);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(copies(), copies_now);
}

TEST_F(SettingsStore, AKeptCopyIsNeverOverwritten) {
  const std::time_t now = std::time(nullptr);
  std::map<std::string, std::string> planted;
  // Takes the keys of this second and the nine after it, so the read finds its key in use even if
  // the clock moves on meanwhile.
  for (std::time_t t = now; t < now + 10; ++t)
    planted[kUnreadableSettingsKeyPrefix + std::to_string(t)] = "an older text " + std::to_string(t);
  for (auto& [key, value] : planted) ASSERT_TRUE(set_setting(*lock_db(*state), key, value));

  store_text("not json");
  read();
  auto after = copies();
  ASSERT_EQ(after.size(), planted.size() + 1);
  for (auto& [key, value] : planted) EXPECT_EQ(after[key], value);
  for (auto& [key, value] : after)
    if (!planted.contains(key)) {
      // With the plain key for its second taken, the copy gets the same key with "-2" added, and
      // the older text under the plain key stays.
      EXPECT_TRUE(key.ends_with("-2")) << key;
      EXPECT_EQ(value, "not json");
    }
}

TEST_F(SettingsStore, AnUnknownKeyIsNotWrittenBack) {
  store_text(R"({"tourDone":true,"legacyTheme":"dark"})");
  // An unknown key does not count as unreadable, so no copy is made of it: after this save
  // legacyTheme is gone for good. The lock taken by read() is released before the save asks for
  // it.
  ASSERT_TRUE(save_settings(*state, read()));
  EXPECT_EQ(get_setting(*lock_db(*state), kSettingsKey).value(),
            R"({"startAtLogin":true,"notifications":true,"tourDone":true,"schoolYear":null,"quarters":[],)"
            R"("extraFolders":[],"excludedFolders":[],"subjectRules":[],"checkUpdates":true,"todoSeen":false})");
}

TEST(SettingsRead, ADatabaseThatCannotBeReadGivesTheDefaults) {
  // A new database in memory has no tables, so the query itself fails, unlike the case of a
  // missing row, which is silent.
  auto db = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db);
  testing::LogCapture log;
  EXPECT_EQ(read_settings(*db), Settings{});
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            Strings{std::string("settings could not be loaded: ") + messages::kDbRead});
}

TEST(SettingsRead, ACopyThatCannotBeWrittenIsReportedAndTheReadGoesOn) {
  testing::TempFolder tmp;
  {
    // Kept in a block so that the writing connection is closed before the file is opened again for
    // reading.
    auto state = testing::make_app_state(tmp.path());
    ASSERT_TRUE(set_setting(*lock_db(*state), kSettingsKey, R"({"todoSeen":true,"tourDone":7})"));
  }
  // The read-only connection lets the record be read and makes the write of the copy fail.
  auto db = sqlite::Connection::open((tmp / "kelbo.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db);
  testing::LogCapture log;
  Settings expected;
  expected.todo_seen = true;
  // The readable field is still used and tourDone falls back to its default: failing to keep a
  // copy does not cost the reader its result.
  EXPECT_EQ(read_settings(*db), expected);
  // The last line, after the warnings about the field itself.
  EXPECT_EQ(log.messages("kelbo_lib::commands").back(),
            std::string("the unreadable settings text could not be kept: ") + messages::kDbRead);
  EXPECT_TRUE(kept_copies(*db).empty());
}

TEST(SettingsSave, AFailedSaveKeepsTheStoredRecord) {
  testing::TempFolder tmp;
  {
    auto state = testing::make_app_state(tmp.path());
    ASSERT_TRUE(save_settings(*state, full_record()));
  }
  auto db = sqlite::Connection::open((tmp / "kelbo.sqlite").string(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db);
  // Built directly around the read-only connection, which is moved in; from here on the database
  // is reached through read_only and no longer through db.
  AppState read_only({}, tmp.path(), std::move(*db), {});
  testing::LogCapture log;
  auto saved = save_settings(read_only, Settings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorCode::Db);
  EXPECT_EQ(saved.error().message, messages::kDbWrite);
  // The failure concerns the database and no file of the user, so the error has no path.
  EXPECT_FALSE(saved.error().path);
  EXPECT_EQ(load_settings(read_only), full_record());

  // The change itself succeeds and the save after it fails, so the error must come from the save.
  // The record read afterwards must still have tour_done true.
  auto updated = update_settings(read_only, [](Settings& s) -> Result<void> {
    s.tour_done = false;
    return {};
  });
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message, messages::kDbWrite);
  EXPECT_EQ(load_settings(read_only), full_record());
}

TEST_F(SettingsStore, UpdateKeepsWhatItDoesNotChangeAndSavesNothingWhenRefused) {
  ASSERT_TRUE(save_settings(*state, full_record()));
  // Empties the list before refusing, so a save made in spite of the refusal, or a changed record
  // kept in memory, would show in the next read.
  auto refused = update_settings(*state, [](Settings& s) -> Result<void> {
    s.extra_folders.clear();
    return fail(ErrorCode::NotFound, "That folder could not be found. Check it in your file manager, then try again.");
  });
  ASSERT_FALSE(refused);
  // The error of the callback reaches the caller with its own kind, not turned into a database
  // error.
  EXPECT_EQ(refused.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(load_settings(*state), full_record());

  auto changed = update_settings(*state, [](Settings& s) -> Result<void> {
    s.extra_folders.push_back("/home/t/Grade 5");
    return {};
  });
  ASSERT_TRUE(changed);
  Settings expected = full_record();
  expected.extra_folders.push_back("/home/t/Grade 5");
  // The caller gets the record as saved, with the fields it did not touch filled in.
  EXPECT_EQ(*changed, expected);
  EXPECT_EQ(load_settings(*state), expected);
}

// Writers that each keep the others' changes: none may be lost however they interleave.
TEST_F(SettingsStore, QuickChangesFromManyThreadsAreAllKept) {
  // 6 threads with 15 changes each make 90 folders. Thread and turn are both in the name, so no
  // two are alike.
  constexpr int kThreads = 6, kChanges = 15;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kChanges; ++i)
        ASSERT_TRUE(update_settings(*state, [&](Settings& s) -> Result<void> {
          s.extra_folders.push_back("/f/" + std::to_string(t) + "-" + std::to_string(i));
          // Gives way between the read and the save. If the update did not keep other writers out
          // for that whole time, one could save in between, its folder would be overwritten and
          // fewer than 90 would remain.
          std::this_thread::yield();
          return {};
        }));
    });
  // All writers must have ended before the count, and before the state they use by reference goes
  // away.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(load_settings(*state).extra_folders.size(), std::size_t{kThreads * kChanges});
}

TEST(SettingsArgument, ReadStrictly) {
  struct Case {
    std::string json;
    std::optional<Settings> read;  // absent: refused
    std::string refusal_starts;
  };
  Settings tour_done;
  tour_done.tour_done = true;
  Settings school_year;
  school_year.school_year = DateRange{"School year", "2025-06-16", ""};
  // The mistakes that a stored text is forgiven are refusals here. The message starts with the
  // top-level field even when the fault lies deeper, as with the number for "end" in a quarter.
  // Unknown keys still pass, and a null schoolYear still means none.
  const Case cases[] = {
      {"{}", Settings{}, ""},
      {R"({"tourDone":true,"unknown":{"x":1}})", tour_done, ""},
      {R"({"schoolYear":{"name":"School year","start":"2025-06-16","end":""}})", school_year, ""},
      {R"({"schoolYear":null})", Settings{}, ""},
      {R"({"extraFolders":null})", std::nullopt, "extraFolders: "},
      {R"({"startAtLogin":null})", std::nullopt, "startAtLogin: "},
      {R"({"quarters":[{"name":"Q1","start":"a","end":1}]})", std::nullopt, "quarters: "},
      {R"({"subjectRules":[{"folder":"Math","words":"math"}]})", std::nullopt, "subjectRules: "},
      {R"({"todoSeen":"true"})", std::nullopt, "todoSeen: "},
      {"[]", std::nullopt, "expected an object"},
  };
  for (auto& c : cases) {
    // The text is parsed first and would throw on broken JSON, so each case has to be valid JSON
    // and can be wrong in its fields alone.
    auto read = settings_from_json(nlohmann::json::parse(c.json));
    if (c.read) {
      EXPECT_EQ(read, *c.read) << c.json;
      continue;
    }
    ASSERT_FALSE(read) << c.json;
    EXPECT_TRUE(read.error().starts_with(c.refusal_starts)) << c.json << ": " << read.error();
  }
  // What the writer produces must pass the strict reader, or a record handed out could not be sent
  // back.
  EXPECT_EQ(settings_from_json(write_settings(full_record())), full_record());
}

TEST(BuiltinSubjectRules, NineRulesInTheirOrder) {
  auto rules = builtin_subject_rules();
  Strings folders;
  for (auto& rule : rules) folders.push_back(rule.folder);
  EXPECT_EQ(folders, (Strings{"DepEd Forms", "Math", "Science", "English", "Filipino", "Araling Panlipunan", "MAPEH",
                              "ESP", "TLE"}));
  const Strings& forms = rules[0].words;
  // Ten words from "sf1" to "sf10" at 0 to 9, the spaced forms from "sf 1" to "sf 10" at 10 to 19,
  // and three longer names: 10 + 10 + 3 = 23.
  ASSERT_EQ(forms.size(), 23u);
  EXPECT_EQ(forms[0], "sf1");
  EXPECT_EQ(forms[9], "sf10");
  EXPECT_EQ(forms[10], "sf 1");
  EXPECT_EQ(forms[19], "sf 10");
  EXPECT_EQ(Strings(forms.end() - 3, forms.end()), (Strings{"school form", "form 137", "form 138"}));
  // The numbers 5 and 7 depend on the folder order checked above. The text also shows the form in
  // which rules are written: folder first, then words.
  EXPECT_EQ(dump_json(write_subject_rules({rules[5], rules[7]})),
            R"([{"folder":"Araling Panlipunan","words":["araling panlipunan","ap","history","social studies"]},)"
            R"({"folder":"ESP","words":["esp","edukasyon sa pagpapakatao","values","gmrc"]}])");
}

}  // namespace
}  // namespace kelbo
