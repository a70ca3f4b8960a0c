/*
 * Sends set_settings and get_settings through the command table and follows each save to three
 * places: the answer, the stored record and the start-at-login file. The fixture stores one extra
 * and one excluded folder before each test, since a save must keep those lists whatever the
 * argument holds. A refused argument or a failed write has to leave both the record and the file
 * as they were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "db/settings.hpp"
#include "platform/autostart.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

struct SettingsCommands : ::testing::Test {
  testing::TempFolder temp;
  ThreadPool pool{"test-pool", 2};
  std::shared_ptr<AppState> state = testing::make_app_state(temp / "data");
  platform::AutostartEntry autostart{temp / "config/autostart/kelbo.desktop", "Kelbo", "/usr/bin/kelbo", {"--minimized"}};
  // Holds pointers to the pool and the autostart entry, so it is declared after them and destroyed
  // before them.
  commands::CommandContext context{nullptr, &pool, state, &autostart};

  testing::ScopedEnv roots{"KELBO_ROOTS", nullptr};  // start at login is left alone in test mode

  void SetUp() override {
    Settings stored;
    // Both lists are empty by default, so non-empty ones let a test tell lists that were kept from
    // lists that were reset.
    stored.extra_folders = {"/srv/extra"};
    stored.excluded_folders = {"/home/t/Music"};
    ASSERT_TRUE(save_settings(*state, stored));
  }

  Answer set(Json settings) { return testing::call_command(context, "set_settings", {{"settings", std::move(settings)}}); }
};

// What a save of {} must leave: default values except for the two lists that SetUp stored.
Json defaults_with_stored_lists() {
  Settings expected;
  expected.extra_folders = {"/srv/extra"};
  expected.excluded_folders = {"/home/t/Music"};
  return write_settings(expected);
}

TEST_F(SettingsCommands, AnEmptyObjectSavesTheDefaultsWithTheStoredFolderLists) {
  Answer answer = set(Json::object());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value, defaults_with_stored_lists());
  // Read again from the database, since a correct answer alone would not show that anything was
  // stored.
  EXPECT_EQ(write_settings(load_settings(*state)), defaults_with_stored_lists());
  EXPECT_TRUE(fs::exists(autostart.file));  // startAtLogin defaults to true
}

TEST_F(SettingsCommands, TheFolderListsSentAreNotUsedAndUnknownKeysAreDropped) {
  Answer answer = set({{"extraFolders", {"/somewhere/new"}},
                       {"excludedFolders", Json::array()},
                       {"tourDone", true},
                       {"schoolYear", {{"name", "2025-2026"}, {"start", "2025-06-16"}, {"end", ""}, {"extra", 1}}},
                       {"colour", "red"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["extraFolders"], Json({"/srv/extra"}));
  EXPECT_EQ(answer.value["excludedFolders"], Json({"/home/t/Music"}));
  EXPECT_EQ(answer.value["tourDone"], Json(true));
  // Compared as text, which checks the key order and that "extra" is dropped inside the nested
  // object as well.
  EXPECT_EQ(answer.value["schoolYear"].dump(), R"({"name":"2025-2026","start":"2025-06-16","end":""})");
  EXPECT_FALSE(answer.value.contains("colour"));
  // The answer is the record as saved, not an echo of what was sent.
  EXPECT_EQ(write_settings(load_settings(*state)), answer.value);
}

TEST_F(SettingsCommands, AValueOfAWrongTypeAnywhereRefusesTheWholeArgument) {
  // Starts after SetUp has saved, so it sees the lines of the refused calls alone.
  testing::LogCapture log;
  const Json refused[] = {
      {{"startAtLogin", 1}},
      {{"notifications", nullptr}},
      {{"extraFolders", nullptr}},
      {{"excludedFolders", {"/a", 2}}},
      {{"schoolYear", "2025"}},
      {{"quarters", {{{"name", "Q1"}, {"start", "2025-06-16"}}}}},
      {{"subjectRules", {{{"folder", "Math"}, {"words", "math"}}}}},
      {{"tourDone", true}, {"todoSeen", "yes"}},
      Json::array({true, true}),
      Json("settings"),
  };
  for (auto& value : refused) {
    Answer answer = set(value);
    EXPECT_FALSE(answer.ok) << value;
    ASSERT_TRUE(answer.value.is_string()) << value;
    EXPECT_NE(answer.value.get<std::string>().find("set_settings"), std::string::npos);
    EXPECT_NE(answer.value.get<std::string>().find("settings"), std::string::npos);
  }
  Answer missing = testing::call_command(context, "set_settings", Json::object());
  EXPECT_TRUE(missing.value.is_string());
  // Checked once after all the refusals: had one of them saved something, the record would differ
  // or the start-at-login file would exist.
  EXPECT_EQ(write_settings(load_settings(*state)), defaults_with_stored_lists());
  EXPECT_FALSE(fs::exists(autostart.file));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsCommands, StartAtLoginFollowsEverySave) {
  // Creates the entry first, so the save with false has a file to remove.
  ASSERT_TRUE(set({{"startAtLogin", true}}).ok);
  EXPECT_TRUE(fs::exists(autostart.file));
  ASSERT_TRUE(set({{"startAtLogin", false}}).ok);
  EXPECT_FALSE(fs::exists(autostart.file));
  ASSERT_TRUE(set({{"startAtLogin", false}}).ok);  // disabled again: still no entry, nothing to report
  EXPECT_FALSE(fs::exists(autostart.file));
}

TEST_F(SettingsCommands, AFailedSaveChangesNeitherTheRecordNorStartAtLogin) {
  // Gives both sides a known state to keep: an entry file on disk and tourDone false in the
  // record.
  ASSERT_TRUE(set({{"startAtLogin", true}, {"tourDone", false}}).ok);
  std::ifstream before_file(autostart.file);
  const std::string entry_before((std::istreambuf_iterator<char>(before_file)), std::istreambuf_iterator<char>());
  const Json record_before = write_settings(load_settings(*state));
  // A save may reach the table as an insert or as an update, so both are made to abort. Reading
  // still works, which the comparison below needs.
  ASSERT_TRUE(lock_db(*state)->exec(
      "CREATE TRIGGER refuse_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END;"
      "CREATE TRIGGER refuse_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END;"));

  testing::LogCapture log;
  // Both values are the opposite of what is stored, so a change to either side alone would show.
  Answer answer = set({{"startAtLogin", false}, {"tourDone", true}});
  EXPECT_EQ(answer.envelope().dump(),
            R"({"ok":false,"error":{"code":"db","message":"Kelbo could not save that. Try again in a moment."}})");
  EXPECT_EQ(write_settings(load_settings(*state)), record_before);
  std::ifstream after_file(autostart.file);
  // Compared byte for byte. A save that switched start at login off before writing the record
  // would have removed this file by now.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_file)), std::istreambuf_iterator<char>()), entry_before);
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            std::vector<std::string>{"set_settings: Kelbo could not save that. Try again in a moment. (Db)"});
}

TEST_F(SettingsCommands, TestModeSavesAndLeavesStartAtLoginAlone) {
  // An empty value is enough: test mode depends on the variable being set, not on what it holds.
  roots.set("");
  testing::LogCapture log;
  Answer answer = set({{"startAtLogin", true}});
  EXPECT_TRUE(answer.ok);
  EXPECT_FALSE(fs::exists(autostart.file));
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            std::vector<std::string>{"test mode (KELBO_ROOTS): autostart left untouched"});
}

TEST_F(SettingsCommands, GetSettingsAnswersTheStoredRecord) {
  Answer answer = testing::call_command(context, "get_settings");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, defaults_with_stored_lists());
  // The first 58 characters are the first three keys with their values, 20 + 21 + 17, which fixes
  // their order.
  EXPECT_EQ(answer.value.dump().substr(0, 58), R"({"startAtLogin":true,"notifications":true,"tourDone":false)");
}

}  // namespace
}  // namespace kelbo
