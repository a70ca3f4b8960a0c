// Which drive holds a path by its name, and whether the places a change names can be reached, read
// from the mount table without touching a drive.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/mounts.hpp"
#include "support/file_systems.hpp"
#include "support/patience.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

TEST(MountPointOf, TheLongestMountPointThePathLiesUnderNameByName) {
  // The points include a mount inside another mount. /media/ana/STICK/inner/a.txt lies under three
  // of them, and the longest has to win whatever the order of the list.
  const std::vector<fs::path> points = {"/", "/home", "/media/ana/STICK", "/media/ana/STICK/inner"};
  const std::pair<fs::path, fs::path> cases[] = {
      {"/media/ana/STICK/Lessons/plan.docx", "/media/ana/STICK"},
      {"/media/ana/STICK", "/media/ana/STICK"},
      {"/media/ana/STICK/inner/a.txt", "/media/ana/STICK/inner"},
      {"/media/ana/STICK2/a.txt", "/"},  // another stick whose name begins the same
      {"/home/ana/Documents/gone.docx", "/home"},
      {"/etc/hosts", "/"},
  };
  for (const auto& [path, drive] : cases) EXPECT_EQ(platform::mount_point_of(path, points), drive) << path;
  EXPECT_EQ(platform::mount_point_of("/home/ana", {}), "/") << "every path lies on the root drive";
}

// This reads the real mount table of the machine it runs on, not a made-up list.
TEST(MountPointOf, TheMountTableHoldsTheRootDrive) {
  const auto points = platform::mount_points();
  EXPECT_NE(std::ranges::find(points, fs::path("/")), points.end());
}

TEST(OutOfReach, ADriveThatIsNotMountedIsOutOfReachAndAFileThatIsGoneIsNot) {
  testing::TempFolder tmp;
  const auto here = tmp.write("Lessons/plan.docx", "plan");
  const fs::path away = "/kelbo-test-no-such-mount";
  // Two of the three files are gone, one of them together with its folder. The root drive is
  // mounted, so their absence says nothing about reach and the answer stays empty.
  EXPECT_EQ(platform::out_of_reach({"/"}, {here, tmp / "Lessons/gone.docx", tmp / "Gone/gone.docx"}), std::nullopt);
  // The file lies on the root drive, yet the answer is the other one: a drive in the first list
  // has to be mounted whether or not a path in the second list lies on it.
  EXPECT_EQ(platform::out_of_reach({"/", away}, {here}), away);
  EXPECT_EQ(platform::out_of_reach({}, {}), std::nullopt);
}

TEST(OutOfReach, ADriveTakenOutLeavesItsFolderButIsOutOfReachUntilItIsBack) {
  testing::TempFolder tmp;
  testing::LoopMount stick{tmp / "STICK", testing::LoopMount::Kind::Ext4};
  if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  const auto file = stick.path() / "Lessons/plan.docx";
  // The folders and the file are made after the mount, so they live on the stick and vanish from
  // view when it is taken out.
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "plan";
  const std::vector<fs::path> drives = {"/", stick.path()};

  EXPECT_EQ(platform::out_of_reach(drives, {file}), std::nullopt);
  ASSERT_TRUE(stick.take_out());
  EXPECT_TRUE(fs::is_directory(stick.path())) << "the empty folder it was mounted on stays";
  // The mount folder still exists at this point, so a plain check for the folder would miss that
  // the drive is gone.
  EXPECT_EQ(platform::out_of_reach(drives, {file}), stick.path());
  ASSERT_TRUE(stick.plug_in());
  EXPECT_EQ(platform::out_of_reach(drives, {file}), std::nullopt);
}

TEST(WatchMounts, AMountThatComesOrGoesIsTold) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  testing::TempFolder tmp;
  // The program watches from its main loop, the global default context. The watch outlives the
  // test, so what it counts does too.
  auto told = std::make_shared<int>(0);
  platform::watch_mounts([told] { ++*told; });
  // Runs a change, then turns the main loop until the count has risen. The count is read before
  // the change, so a notice that comes early is not lost. FALSE keeps an iteration from blocking
  // when no event is pending, so the condition is tested again and again.
  auto told_after = [&](auto&& change) {
    const int before = *told;
    change();
    return testing::wait_until([&] {
      g_main_context_iteration(nullptr, FALSE);
      return *told > before;
    });
  };
  // Held in an optional so that the test can end the mount itself: reset() destroys it in the
  // middle of the test, and that has to be told as well.
  std::optional<testing::ScratchMount> drive;
  EXPECT_TRUE(told_after([&] { drive.emplace(tmp / "Drive", "tmpfs"); }));
  ASSERT_TRUE(drive->ready()) << drive->why_not();
  EXPECT_TRUE(told_after([&] { drive.reset(); }));
}

}  // namespace
}  // namespace kelbo
