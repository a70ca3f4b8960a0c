/*
 * Checks the start-up information the page asks for, the rule for which root folders can be
 * removed, and the small commands that read the shared state. The fixture creates four real
 * folders and hands them to the state as roots; each test then changes the state through the index
 * status, the settings or rows in `ops`, and compares the JSON that comes back. The current time
 * is passed to app_info as an argument, so the weekly count does not depend on the clock. Tests
 * that care about test mode set or clear KELBO_ROOTS before they build the state.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "commands/app_commands.hpp"
#include "config/build_settings.hpp"
#include "db/settings.hpp"
#include "filing/subject_rules.hpp"
#include "folders/folders.hpp"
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


struct AppInfoTest : ::testing::Test {
  testing::TempFolder temp;
  fs::path desktop = temp / "Desktop";
  fs::path documents = temp / "Documents";
  fs::path downloads = temp / "Downloads";
  fs::path extra = temp / "Extra";

  void SetUp() override {
    for (auto& dir : {desktop, documents, downloads, extra}) fs::create_directories(dir);
  }
  // Filled by position: the fourth and fifth members stay empty and the extra folder goes into the
  // last one. This is also why it comes last in the list of roots that app_info answers.
  Roots roots() const { return Roots{desktop.string(), documents.string(), downloads.string(), {}, {}, {extra.string()}}; }

  // Only kind, status and time matter to the count, so the source path is the same for every row.
  // The lock ends with the function, before the test calls app_info.
  void add_op(AppState& state, const std::string& kind, const std::string& status, std::int64_t created_at) {
    auto db = lock_db(state);
    auto insert = db->prepare("INSERT INTO ops (kind, src, status, created_at) VALUES (?1, '/a', ?2, ?3)");
    ASSERT_TRUE(insert);
    const sqlite::Param params[] = {kind, status, created_at};
    ASSERT_TRUE(insert->bind_all(params));
    ASSERT_TRUE(insert->run());
  }
};

TEST_F(AppInfoTest, EveryFieldInOrder) {
  testing::ScopedEnv test_mode("KELBO_ROOTS", "");  // set, even empty: test mode
  auto state = testing::make_app_state(temp / "data", roots());
  // `total` is deliberately not set, so the reply below must show its default of 0 beside the
  // three changed values.
  update_index_status(*state, [](IndexStatus& s) {
    s.scanning = true;
    s.scanned = 3;
    s.files = 9;
  });
  auto info = commands::app_info(*state, 1'800'000'000);
  ASSERT_TRUE(info) << info.error().message;
  std::vector<std::string> keys;
  for (auto& [key, value] : info->items()) keys.push_back(key);
  // Compared as a list and not as a set: a key that is added, dropped or moved fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "roots", "removableRoots", "testMode", "schoolFiles", "downloads",
                                            "settings", "index", "sortedThisWeek", "recovered", "rebuilt",
                                            "tasksRestored", "tasksUnavailable", "checksForUpdates"}));
  const std::string d = desktop.string(), o = documents.string(), w = downloads.string(), e = extra.string();
  EXPECT_EQ((*info)["version"], Json("0.4.0"));
  EXPECT_EQ((*info)["roots"], Json({d, o, w, e}));
  // Documents and Downloads are the fixed roots, so of the four only Desktop and the extra folder
  // remain.
  EXPECT_EQ((*info)["removableRoots"], Json({d, e}));
  EXPECT_EQ((*info)["testMode"], Json(true));
  EXPECT_EQ((*info)["schoolFiles"], Json((documents / "School Files").string()));
  EXPECT_EQ((*info)["downloads"], Json(w));
  // Nothing has been saved in this new database, so the reply must equal the default settings.
  EXPECT_EQ((*info)["settings"], write_settings(Settings{}));
  EXPECT_EQ((*info)["index"].dump(), R"({"scanning":true,"scanned":3,"total":0,"files":9})");
  EXPECT_EQ((*info)["sortedThisWeek"], Json(0));
  EXPECT_EQ((*info)["recovered"], Json(false));
  EXPECT_EQ((*info)["rebuilt"], Json());
  EXPECT_EQ((*info)["tasksRestored"], Json());
  EXPECT_EQ((*info)["tasksUnavailable"], Json(false));
  // The answer depends on how the program was built, so it is compared with the build settings
  // instead of a literal.
  EXPECT_EQ((*info)["checksForUpdates"], Json(build_settings().checks_for_updates()));
}

// Seven days are 7 x 86,400 = 604,800 seconds. Ten rows are written and two of them may count.
TEST_F(AppInfoTest, SortedThisWeekCountsDoneFilingFromExactlySevenDaysAgo) {
  auto state = testing::make_app_state(temp / "data", roots());
  const std::int64_t now = 1'800'000'000;
  add_op(*state, "autoSort", "done", now - 604'800);      // counts: the boundary is included
  add_op(*state, "autoSort", "done", now);                // counts
  add_op(*state, "autoSort", "done", now - 604'801);      // a second too early
  for (const char* status : {"pending", "failed", "undone"}) add_op(*state, "autoSort", status, now);
  // "autosort" differs from the counted kind only in the case of one letter, which shows that the
  // kind is compared exactly.
  for (const char* kind : {"move", "rename", "recycle", "autosort"}) add_op(*state, kind, "done", now);
  auto info = commands::app_info(*state, now);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["sortedThisWeek"], Json(2));
}

TEST_F(AppInfoTest, NoDocumentsNoDownloadsAndTheStartOutcomes) {
  // With nullptr the variable is absent, unlike the empty value in the first test, which already
  // switches test mode on.
  testing::ScopedEnv normal("KELBO_ROOTS", nullptr);
  // Without Documents there is no place for the school folder, which is answered as an empty
  // string. A lacking Downloads folder is answered as null, so the page has to tell the two apart.
  Roots only_desktop{desktop.string(), {}, {}, {}, {}, {}};
  StartOutcomes outcomes{.recovered = true, .tasks_unavailable = true, .rebuilt = Rebuilt{true},
                         .tasks_restored = TasksRestored::Snapshot};
  auto state = testing::make_app_state(temp / "data", only_desktop, outcomes);
  auto info = commands::app_info(*state, 1'800'000'000);
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["testMode"], Json(false));
  EXPECT_EQ((*info)["schoolFiles"], Json(""));
  EXPECT_EQ((*info)["downloads"], Json());
  // With neither fixed root present, no root is held back from removal.
  EXPECT_EQ((*info)["removableRoots"], (*info)["roots"]);
  EXPECT_EQ((*info)["recovered"], Json(true));
  EXPECT_EQ((*info)["rebuilt"].dump(), R"({"kept":true})");
  EXPECT_EQ((*info)["tasksRestored"], Json("snapshot"));
  EXPECT_EQ((*info)["tasksUnavailable"], Json(true));
}

TEST_F(AppInfoTest, ACountThatCannotBeReadIsTheDbErrorReply) {
  auto state = testing::make_app_state(temp / "data", roots());
  // The lock is a temporary that ends with this statement, so it is free again when the command
  // below reads the database.
  ASSERT_TRUE(lock_db(*state)->exec("DROP TABLE ops"));
  ThreadPool pool("test-pool", 1);
  testing::LogCapture log;
  Answer answer = testing::call_command({nullptr, &pool, state, nullptr}, "get_app_info");
  EXPECT_EQ(answer.value.dump(),
            R"({"code":"db","message":"Kelbo could not read its list right now. Try again in a moment."})");
  // The failure is logged twice under different targets: here with the command's name and the text
  // the page gets, and once more below with what the database reported.
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            std::vector<std::string>{"get_app_info: Kelbo could not read its list right now. Try again in a moment. (Db)"});
  ASSERT_EQ(log.messages("kelbo_lib::error").size(), 1u);
  // Only the beginning is compared, so the wording after it is free to vary.
  EXPECT_TRUE(log.messages("kelbo_lib::error")[0].starts_with("database read: ")) << log.messages("kelbo_lib::error")[0];
}

TEST_F(AppInfoTest, TheFixedRootsAreNotRemovableHoweverTheyAreWritten) {
  // A second name for Documents: the check has to follow the link, as comparing text alone would
  // take this path for another folder.
  fs::create_symlink(documents, temp / "docs-link");
  auto state = testing::make_app_state(temp / "data", roots());
  for (const std::string& path :
       {documents.string(), documents.string() + "/", (temp / "docs-link").string(), downloads.string()})
    EXPECT_FALSE(is_removable_root(*state, path)) << path;
  // These paths come close to a fixed root without being one: a different letter case, a longer
  // name with the same beginning, and a relative path. Several of them do not exist, and that too
  // leaves them removable.
  for (const std::string& path : {desktop.string(), extra.string(), (temp / "documents").string(),
                                 (temp / "Documents2").string(), std::string("relative/Documents")})
    EXPECT_TRUE(is_removable_root(*state, path)) << path;
}

TEST_F(AppInfoTest, TheImmediateCommandsOfTheSharedState) {
  auto state = testing::make_app_state(temp / "data", roots());
  Settings own;
  // A rule of the user's own is saved first, so the test can tell that default_subject_rules
  // answers the built-in rules and not the stored ones.
  own.subject_rules = {{"Robotics", {"robot"}}};
  ASSERT_TRUE(save_settings(*state, own));
  update_index_status(*state, [](IndexStatus& s) { s.total = 12; });
  // There is no pool in this context: both commands are answered without one, unlike get_app_info
  // above.
  commands::CommandContext context{nullptr, nullptr, state, nullptr};

  Answer status = testing::call_command(context, "index_status");
  EXPECT_EQ(status.value.dump(), R"({"scanning":false,"scanned":0,"total":12,"files":0})");
  Answer rules = testing::call_command(context, "default_subject_rules");
  ASSERT_EQ(rules.value.size(), 9u);
  EXPECT_EQ(rules.value, write_subject_rules(builtin_subject_rules()));
  EXPECT_EQ(rules.value[0]["folder"], Json("DepEd Forms"));

  // Before the set-up has registered the state, its commands are refused, not crashed.
  Answer early = testing::call_command(commands::CommandContext{}, "index_status");
  // The refusal is a plain string, not the object with `code` and `message` that a failing command
  // answers.
  EXPECT_FALSE(early.ok);
  EXPECT_TRUE(early.value.is_string());
}

}  // namespace
}  // namespace kelbo
