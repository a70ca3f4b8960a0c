#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "db/settings.hpp"
#include "lib.hpp"
#include "log/log.hpp"
#include "platform/autostart.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

struct PathsCase {
  std::vector<std::string> args;
  std::vector<std::string> queued;
  bool hidden;
};

TEST(MoveToKelboPaths, EdgeCases) {
  const PathsCase cases[] = {
      {{"kelbo", "--move-to-kelbo"}, {}, false},
      {{"kelbo", "--move-to-kelbo", "/home/t/a.docx", "notes.docx", "/srv/share/b.pdf"},
       {"/home/t/a.docx", "/srv/share/b.pdf"},
       true},
      {{"kelbo", "--minimized"}, {}, true},
      {{"kelbo", "--minimized", "--move-to-kelbo"}, {}, true},
      // After the flag every argument is a file name: here a relative one, which a launch first
      // makes absolute (LaunchPaths); it is no option.
      {{"kelbo", "--move-to-kelbo", "--minimized"}, {}, false},
      {{"kelbo", "--move-to-kelbo", "/home/t/-x.docx", "/home/t/--minimized"}, {"/home/t/-x.docx", "/home/t/--minimized"}, true},
      // "--" right after the flag only ends the options; anywhere else it is a (relative) name.
      {{"kelbo", "--move-to-kelbo", "--", "/home/t/-x.docx", "--", "/b"}, {"/home/t/-x.docx", "/b"}, true},
      {{"kelbo", "/before.docx", "--move-to-kelbo", "/a", "--move-to-kelbo", "/b"}, {"/a", "/b"}, true},
      {{"kelbo", "--Move-To-Kelbo", "/a"}, {}, false},
      {{"kelbo", "--move-to-kelbo=/a"}, {}, false},
      {{"kelbo", "--move-to-kelbo", "/a", "/a"}, {"/a", "/a"}, true},
      {{"kelbo", "--move-to-kelbo", "./rel", "~/x", "", "-v"}, {}, false},
  };
  for (auto& c : cases) {
    auto paths = move_to_kelbo_paths(c.args);
    EXPECT_EQ(paths, c.queued) << ::testing::PrintToString(c.args);
    EXPECT_EQ(starts_hidden(c.args, paths), c.hidden) << ::testing::PrintToString(c.args);
  }
}

TEST(DroppedPaths, DropSendsAbsolutePathsInOrder) {
  auto [sender, receiver] = FilingChannel::create();
  send_dropped_paths(sender, {"/a/one.pdf", "two.pdf", "/a/three.docx"});
  EXPECT_EQ(receiver.try_receive(), "/a/one.pdf");
  EXPECT_EQ(receiver.try_receive(), "/a/three.docx");
  EXPECT_FALSE(receiver.try_receive());
}

TEST(DroppedPaths, DropAfterTheFilingThreadStoppedWarnsPerFile) {
  testing::LogCapture log;
  auto [sender, receiver] = FilingChannel::create();
  { auto gone = std::move(receiver); }
  send_dropped_paths(sender, {"/a", "/b"});
  std::vector<std::string> warnings;
  for (auto& line : log.lines())
    if (line.level == spdlog::level::warn) warnings.push_back(line.message);
  EXPECT_EQ(warnings, std::vector<std::string>(2, "drop: the filing thread has stopped; the file stays where it is"));
}

// What a file manager hands over (names relative to the folder it shows) and what a terminal user
// types, read from the launch's working folder.
TEST(LaunchPaths, RelativePathsAreReadFromTheWorkingFolder) {
  testing::TempFolder temp;
  temp.write("shown/report.pdf", "x");
  temp.write("shown/inner/notes.docx", "x");
  temp.write("elsewhere/report.pdf", "x");
  temp.write("elsewhere/deep/keep", "x");
  std::filesystem::create_directory_symlink(temp / "elsewhere/deep", temp / "shown/link");
  const std::string shown = (temp / "shown").string();
  const std::string base = std::filesystem::canonical(temp.path()).string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> absolute;
  };
  const Case cases[] = {
      {{"kelbo", "--move-to-kelbo", "report.pdf", "/abs/b.pdf"},
       {"kelbo", "--move-to-kelbo", base + "/shown/report.pdf", "/abs/b.pdf"}},
      {{"kelbo", "--move-to-kelbo", "./inner/notes.docx", "../shown/report.pdf"},
       {"kelbo", "--move-to-kelbo", base + "/shown/inner/notes.docx", base + "/shown/report.pdf"}},
      // The folders on the way resolved as the system does (".." after a link is the link's
      // parent), the file's own name kept; a file that is not there is still named, for the
      // filing thread to report.
      {{"kelbo", "--move-to-kelbo", "link/../report.pdf", "missing.pdf", "gone/../x.pdf"},
       {"kelbo", "--move-to-kelbo", base + "/elsewhere/report.pdf", base + "/shown/missing.pdf", shown + "/x.pdf"}},
      // What comes before the flag stays as it is; after it every argument is a file name, also
      // one that begins with "-" (a "--" right after the flag only ends the options).
      {{"kelbo", "before.pdf", "--minimized", "--move-to-kelbo", "-x.docx", "--minimized", "a b.pdf"},
       {"kelbo", "before.pdf", "--minimized", "--move-to-kelbo", base + "/shown/-x.docx", base + "/shown/--minimized",
        base + "/shown/a b.pdf"}},
      {{"kelbo", "--move-to-kelbo", "--", "-x.docx", "--"},
       {"kelbo", "--move-to-kelbo", "--", base + "/shown/-x.docx", base + "/shown/--"}},
      {{"kelbo", "report.pdf"}, {"kelbo", "report.pdf"}},
  };
  for (auto& c : cases) EXPECT_EQ(with_absolute_paths(c.args, shown), c.absolute) << ::testing::PrintToString(c.args);
  // Without a working folder to read them from, relative paths stay relative (and are not filed).
  EXPECT_EQ(with_absolute_paths({"kelbo", "--move-to-kelbo", "report.pdf"}, ""),
            (std::vector<std::string>{"kelbo", "--move-to-kelbo", "report.pdf"}));
}

TEST(SecondLaunch, FilesAreQueuedInOrderRelativeOnesFromItsWorkingFolder) {
  testing::LogCapture log;
  shell::App app(AppContext{}, shell::AppSpec{});
  auto [sender, receiver] = FilingChannel::create();
  on_second_launch(app, sender, {{"/usr/bin/kelbo", "--move-to-kelbo", "/a/one.pdf", "two.pdf", "/a/three.docx"}, "/"});
  EXPECT_EQ(receiver.try_receive(), "/a/one.pdf");
  EXPECT_EQ(receiver.try_receive(), "/two.pdf");
  EXPECT_EQ(receiver.try_receive(), "/a/three.docx");
  EXPECT_FALSE(receiver.try_receive());
  // Nothing to file (a plain start, "--minimized", relative paths without a working folder): the
  // window is shown instead.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"kelbo"}, {"kelbo", "--minimized"}, {"kelbo", "--move-to-kelbo", "notes.docx"}}) {
    on_second_launch(app, sender, {args, ""});
    EXPECT_FALSE(receiver.try_receive());
  }
  for (auto& line : log.lines()) EXPECT_NE(line.level, spdlog::level::warn) << line.message;
}

TEST(SecondLaunch, AStoppedFilingThreadIsWarnedOncePerFile) {
  testing::LogCapture log;
  shell::App app(AppContext{}, shell::AppSpec{});
  auto [sender, receiver] = FilingChannel::create();
  { auto gone = std::move(receiver); }
  on_second_launch(app, sender, {{"kelbo", "--move-to-kelbo", "/a", "/b"}, "/"});
  EXPECT_EQ(log.messages("kelbo_lib"),
            std::vector<std::string>(2, "Move to Kelbo: the filing thread has stopped; the file stays where it is"));
}

TEST(StartAtLogin, TheSetUpAppliesTheStoredPreferenceUnlessARebuildLostIt) {
  testing::TempFolder temp;
  testing::ScopedEnv roots("KELBO_ROOTS", nullptr);
  platform::AutostartEntry entry{temp / "autostart/kelbo.desktop", "Kelbo", "/usr/bin/kelbo", {"--minimized"}};

  auto kept = testing::make_app_state(temp / "kept", {}, StartOutcomes{.recovered = true, .rebuilt = Rebuilt{true}});
  apply_start_at_login(*kept, &entry);
  EXPECT_TRUE(std::filesystem::exists(entry.file));

  Settings off;
  off.start_at_login = false;
  auto lost = testing::make_app_state(temp / "lost", {}, StartOutcomes{.recovered = true, .rebuilt = Rebuilt{false}});
  ASSERT_TRUE(save_settings(*lost, off));
  testing::LogCapture log;
  apply_start_at_login(*lost, &entry);
  EXPECT_TRUE(std::filesystem::exists(entry.file));  // left as it was
  EXPECT_EQ(log.messages("kelbo_lib"),
            std::vector<std::string>{"start at login left as it is: settings were lost when the database was rebuilt"});

  auto normal = testing::make_app_state(temp / "normal");
  ASSERT_TRUE(save_settings(*normal, off));
  apply_start_at_login(*normal, &entry);
  EXPECT_FALSE(std::filesystem::exists(entry.file));
}

// The new start keeps the command line without the paths to file, and it is hidden exactly when
// the window was at the restart: a start at login ("--minimized") whose window the user opened
// comes back shown.
TEST(Restart, TheNewStartKeepsTheCommandLineWithoutThePathsToFile) {
  struct Case {
    std::vector<std::string> args;
    bool shown;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{"kelbo"}, true, {"kelbo"}},
      {{"kelbo"}, false, {"kelbo", "--minimized"}},
      {{"kelbo", "--minimized"}, true, {"kelbo"}},
      {{"kelbo", "--minimized"}, false, {"kelbo", "--minimized"}},
      {{"kelbo", "--minimized", "--minimized"}, false, {"kelbo", "--minimized"}},
      {{"kelbo", "--move-to-kelbo", "/a.pdf", "rel.pdf", "--minimized", "/b.pdf"}, true, {"kelbo"}},
      {{"kelbo", "--move-to-kelbo", "/a.pdf", "rel.pdf", "/b.pdf"}, false, {"kelbo", "--minimized"}},
      {{"kelbo", "--minimized", "--move-to-kelbo", "--", "/-x.pdf"}, false, {"kelbo", "--minimized"}},
      {{"kelbo", "/before.pdf", "--move-to-kelbo", "/a", "--move-to-kelbo", "/b"}, true, {"kelbo", "/before.pdf"}},
  };
  for (auto& [args, shown, kept] : cases)
    EXPECT_EQ(restart_arguments(args, shown), kept) << ::testing::PrintToString(args) << (shown ? " shown" : " hidden");
}

// The restarted window opens where the user had the old one, at its size; the place of an earlier
// restart is replaced, never repeated.
TEST(Restart, TheNewStartGetsThePlaceOfTheWindow) {
  const shell::WindowPlace place{40, 30, 1280, 800, false};
  EXPECT_EQ(restart_arguments({"kelbo", "--minimized"}, false, place),
            (std::vector<std::string>{"kelbo", "--minimized", "--window-place=40,30,1280,800"}));
  EXPECT_EQ(restart_arguments({"kelbo", "--window-place=1,2,3,4"}, true, shell::WindowPlace{-5, 0, 900, 700, true}),
            (std::vector<std::string>{"kelbo", "--window-place=-5,0,900,700,maximized"}));

  EXPECT_EQ(shell::window_place_from(restart_arguments({"kelbo"}, true, place)), place);
  EXPECT_EQ(shell::window_place_from({"kelbo", "--window-place=-5,0,900,700,maximized"}),
            (shell::WindowPlace{-5, 0, 900, 700, true}));
  EXPECT_EQ(shell::window_place_from({"kelbo", "--window-place=1,2,3,4", "--window-place=5,6,7,8"}),
            (shell::WindowPlace{5, 6, 7, 8, false}))
      << "the last one counts";
  for (const char* bad : {"--window-place=", "--window-place=1,2,3", "--window-place=1,2,0,8", "--window-place=1,2,3,x",
                          "--window-place=1,2,3,4,big", "--window-place=1,2,3,4,", "--window-place= 1,2,3,4"})
    EXPECT_EQ(shell::window_place_from({"kelbo", bad}), std::nullopt) << bad;
  EXPECT_EQ(move_to_kelbo_paths({"kelbo", "--move-to-kelbo", "/a.pdf", "--window-place=1,2,3,4"}),
            (std::vector<std::string>{"/a.pdf"}));
}

TEST(FilingChannelTest, ClosesWhenEverySenderIsGone) {
  auto [sender, receiver] = FilingChannel::create();
  sender.send("/x");
  { auto copy = sender; }
  sender = {};
  EXPECT_EQ(receiver.receive(), "/x");
  EXPECT_FALSE(receiver.receive());
}

TEST(LogConfig, FileNameAndLevelFollowTestMode) {
  auto normal = log::file_log_config(false, "/logs");
  EXPECT_EQ(normal.file_stem, "kelbo");
  EXPECT_EQ(normal.level, spdlog::level::info);
  EXPECT_EQ(normal.max_size, 5'242'880u);
  EXPECT_EQ(normal.files_kept, 3u);
  auto test = log::file_log_config(true, "/logs");
  EXPECT_EQ(test.file_stem, "kelbo-test");
  EXPECT_EQ(test.level, spdlog::level::debug);
}

TEST(LogConfig, RotationKeepsThreeFilesInAll) {
  auto folder = std::filesystem::path(KELBO_TEST_TMP) / "log-rotation-test";
  std::filesystem::remove_all(folder);
  auto config = log::file_log_config(false, folder);
  config.max_size = 1000;
  std::string error;
  ASSERT_TRUE(log::start_file_log(config, &error)) << error;
  for (int line = 0; line < 200; ++line) log::target("kelbo_lib").info("line {} of a log that fills several files", line);
  log::flush();
  std::vector<std::string> files;
  for (auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"kelbo.1.log", "kelbo.2.log", "kelbo.log"}));
  testing::LogCapture reset;
}

TEST(LogConfig, FileLogWritesEveryTargetIntoOneFile) {
  auto folder = std::filesystem::path(KELBO_TEST_TMP) / "log-test";
  std::filesystem::remove_all(folder);
  std::string error;
  ASSERT_TRUE(log::start_file_log(log::file_log_config(true, folder), &error)) << error;
  log::target("kelbo_lib::db").debug("a debug line");
  log::target("kelbo_lib").info("an info line");
  log::flush();
  std::ifstream in(folder / "kelbo-test.log");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("[debug] [kelbo_lib::db] a debug line"), std::string::npos) << all;
  EXPECT_NE(all.find("[info] [kelbo_lib] an info line"), std::string::npos) << all;
  testing::LogCapture reset;  // leaves the file behind for the next tests
}

}  // namespace
}  // namespace kelbo
