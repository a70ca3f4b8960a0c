/*
 * Runs add_folder and remove_folder on a real temporary home and checks two stored lists:
 * extra_folders, which adding fills, and excluded_folders, which removing fills for a folder that
 * was not added. A test builds a state with fixed roots, may seed the lists, makes its calls, and
 * compares the reply or the settings loaded afterwards. Changing the lists leaves the roots of a
 * running state as they are, so tests that need a different set of roots build the state that way.
 * The last test sends the same calls through the named commands and checks their JSON.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "db/settings.hpp"
#include "error/messages.hpp"
#include "folders/folders.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared, so temp has to come first, then home,
// then the folders built from it.
struct Folders : ::testing::Test {
  testing::TempFolder temp;
  fs::path home = temp / "home";
  fs::path desktop = home / "Desktop";
  fs::path documents = home / "Documents";
  fs::path downloads = home / "Downloads";
  fs::path other = home / "Lessons";

  // create_directories makes missing parents too, so home needs no line of its own. notes.txt is a
  // plain file, for the case where the path exists but is no folder.
  void SetUp() override {
    for (auto& folder : {desktop, documents, downloads, other, downloads / "Sub", other / "Grade 4"})
      fs::create_directories(folder);
    temp.write("home/notes.txt");
  }

  // Without the Desktop, its root is nullopt, as after a start with that folder excluded. The
  // state's own data goes beside home, not inside it.
  std::shared_ptr<AppState> state_with(bool with_desktop) {
    Roots roots{with_desktop ? std::optional(desktop.string()) : std::nullopt, documents.string(), downloads.string(),
                {}, {}, {}};
    return testing::make_app_state(temp / "data", roots);
  }

  // Replaces the whole saved record, so every field other than the two lists returns to its
  // default. A failed ASSERT only leaves this helper; the test that called it runs on.
  static void store(const AppState& state, std::vector<std::string> extra, std::vector<std::string> excluded) {
    Settings settings;
    settings.extra_folders = std::move(extra);
    settings.excluded_folders = std::move(excluded);
    ASSERT_TRUE(save_settings(state, settings));
  }
};

TEST_F(Folders, AddRefusesWithoutSavingAnything) {
  auto state = state_with(true);
  store(*state, {(temp / "srv/extra").string()}, {"/kept"});
  // Taken after seeding both lists, so a refused call that rewrote either one would show in the
  // comparison at the end.
  const Settings before = load_settings(*state);
  struct Case {
    std::string path;
    ErrorCode code;
    const char* message;
    std::optional<std::string> error_path;
  };
  // A folder that holds a root or an added folder is refused as too wide; one that equals such a
  // folder or lies inside it is refused as already covered. So srv, which holds srv/extra, gets
  // the first message and Downloads/Sub the second. The Validation errors carry no path, while the
  // other two kinds give back the path as it was sent.
  const Case cases[] = {
      {"/", ErrorCode::Validation, messages::kNotAWholeDrive, std::nullopt},
      {home.string(), ErrorCode::Validation, messages::kNotAWholeDrive, std::nullopt},           // the home folder
      {temp.path().string(), ErrorCode::Validation, messages::kNotAWholeDrive, std::nullopt},    // holds every root
      {(temp / "srv").string(), ErrorCode::Validation, messages::kNotAWholeDrive, std::nullopt},  // holds an added one
      {documents.string(), ErrorCode::Validation, messages::kAlreadyLookingThere, std::nullopt},
      {documents.string() + "/", ErrorCode::Validation, messages::kAlreadyLookingThere, std::nullopt},
      {(downloads / "Sub").string(), ErrorCode::Validation, messages::kAlreadyLookingThere, std::nullopt},
      {(temp / "srv/extra").string(), ErrorCode::Validation, messages::kAlreadyLookingThere, std::nullopt},
      {(home / "Gone").string(), ErrorCode::NotFound, messages::kPickAnotherFolder, (home / "Gone").string()},
      {(home / "notes.txt").string(), ErrorCode::NotFound, messages::kPickAnotherFolder, (home / "notes.txt").string()},
      {"home/Lessons", ErrorCode::InvalidPath, messages::kPathNotComplete, "home/Lessons"},
  };
  // Made before the loop so that srv and srv/extra exist on disk: their cases are about which
  // folder holds which, not about a missing one.
  fs::create_directories(temp / "srv/extra");
  for (const Case& c : cases) {
    auto added = add_folder(*state, c.path, home.string());
    ASSERT_FALSE(added) << c.path;
    EXPECT_EQ(added.error().kind, c.code) << c.path;
    EXPECT_EQ(added.error().message, c.message) << c.path;
    EXPECT_EQ(added.error().path, c.error_path) << c.path;
  }
  EXPECT_EQ(load_settings(*state), before);
}

TEST_F(Folders, AnAddedFolderIsStoredOnceInItsResolvedForm) {
  auto state = state_with(true);
  fs::create_directory_symlink(other, home / "link");
  // The path sent is a symbolic link with a slash at its end. What is stored is the link's target,
  // Lessons, without the slash.
  auto added = add_folder(*state, (home / "link").string() + "/", home.string());
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->extra_folders, std::vector<std::string>{other.string()});
  EXPECT_EQ(load_settings(*state).extra_folders, std::vector<std::string>{other.string()});

  // Now in the stored list, so the same folder, or one inside it, is already looked in.
  for (auto& again : {other, other / "Grade 4"}) {
    auto twice = add_folder(*state, again.string(), home.string());
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, messages::kAlreadyLookingThere);
  }
  EXPECT_EQ(load_settings(*state).extra_folders.size(), 1u);
}

TEST_F(Folders, AKnownFolderTakenAwayComesBackByLeavingTheExcludedList) {
  // Started with the Desktop taken away: it is no root now.
  auto state = state_with(false);
  // Both spellings of the Desktop have to go in one call, or the one left behind would still
  // exclude it. The unrelated entry stays.
  store(*state, {}, {desktop.string(), desktop.string() + "/", "/other/excluded"});
  auto added = add_folder(*state, desktop.string(), home.string());
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->excluded_folders, std::vector<std::string>{"/other/excluded"});
  // Leaving the excluded list is enough for a known folder; it must not be stored as an added one
  // as well.
  EXPECT_TRUE(added->extra_folders.empty());
}

TEST_F(Folders, ADesktopRemovedInThisRunIsStillARootUntilTheRestart) {
  auto state = state_with(true);
  ASSERT_TRUE(remove_folder(*state, desktop.string()));
  auto added = add_folder(*state, desktop.string(), home.string());
  // The check for folders already looked in uses the state's roots, which still hold the Desktop,
  // so the call is refused before it touches the excluded list.
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, messages::kAlreadyLookingThere);
  EXPECT_EQ(load_settings(*state).excluded_folders, std::vector<std::string>{desktop.string()});
}

TEST_F(Folders, RemoveRefusesDocumentsAndDownloadsHoweverTheyAreWritten) {
  auto state = state_with(true);
  store(*state, {}, {});
  // One slash at the end, two slashes and a "." in the middle all name the same two folders, so a
  // plain comparison of strings would let some of them through.
  for (const std::string& path : {documents.string(), documents.string() + "/", downloads.string() + "//",
                                 (home / "." / "Downloads").string()}) {
    auto removed = remove_folder(*state, path);
    ASSERT_FALSE(removed) << path;
    EXPECT_EQ(removed.error().kind, ErrorCode::Validation);
    EXPECT_EQ(removed.error().message, messages::kFilingFoldersStay);
    EXPECT_FALSE(removed.error().path);
  }
  EXPECT_EQ(load_settings(*state), Settings{});
}

TEST_F(Folders, RemoveTakesEverySpellingOfAnAddedFolderAndExcludesAnyOtherOnce) {
  auto state = state_with(true);
  store(*state, {other.string(), other.string() + "/", "/srv/kept"}, {});
  // Lessons is stored with and without the slash, and one call takes out both. Since it was an
  // added folder, nothing goes into the excluded list.
  auto removed = remove_folder(*state, other.string());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->extra_folders, std::vector<std::string>{"/srv/kept"});
  EXPECT_TRUE(removed->excluded_folders.empty());

  ASSERT_TRUE(remove_folder(*state, desktop.string()));
  // The second spelling matches the entry already there, so the list keeps one Desktop, written as
  // it was first sent.
  ASSERT_TRUE(remove_folder(*state, desktop.string() + "/"));
  // A folder that is no root at all still lands in the list, as sent.
  ASSERT_TRUE(remove_folder(*state, "/not/a/root"));
  EXPECT_EQ(load_settings(*state).excluded_folders, (std::vector<std::string>{desktop.string(), "/not/a/root"}));

  // And adding it again only takes it out of that list.
  fs::create_directories(temp / "later");
  ASSERT_TRUE(remove_folder(*state, (temp / "later").string()));
  // This folder was never an added one: removing it only put it in the excluded list. Adding it
  // takes that entry out and leaves extra_folders with /srv/kept alone.
  auto added = add_folder(*state, (temp / "later").string(), home.string());
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->excluded_folders, (std::vector<std::string>{desktop.string(), "/not/a/root"}));
  EXPECT_EQ(added->extra_folders, std::vector<std::string>{"/srv/kept"});
}

TEST_F(Folders, TheCommandsAnswerTheSavedRecordOrTheErrorReply) {
  auto state = state_with(true);
  ThreadPool pool{"test-pool", 1};
  // The context holds a plain pointer to the pool, so the pool has to outlive every call made
  // through it.
  commands::CommandContext context{nullptr, &pool, state, nullptr};
  auto answer = testing::call_command(context, "remove_folder", {{"path", desktop.string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["excludedFolders"], Json::array({desktop.string()}));
  // Counts the fields of the whole record, so a setting added to or dropped from the reply has to
  // change this number too.
  EXPECT_EQ(answer.value.size(), 10u);

  answer = testing::call_command(context, "remove_folder", {{"path", downloads.string()}});
  ASSERT_FALSE(answer.ok);
  // The whole object is compared: an error without a path must leave the key out, not send it as
  // null. The NotFound reply below does carry one.
  EXPECT_EQ(answer.value, Json({{"code", "validation"}, {"message", messages::kFilingFoldersStay}}));

  answer = testing::call_command(context, "add_folder", {{"path", (home / "Gone").string()}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json({{"code", "notFound"}, {"message", messages::kPickAnotherFolder},
                                {"path", (home / "Gone").string()}}));
}

}  // namespace
}  // namespace kelbo
