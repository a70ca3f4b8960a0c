// The desktop's Recycle Bin on a real file system: what GIO's send leaves in the trash, how the
// trash folders are read back, sized and restored from, and the drive types of mounts.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/mounts.hpp"
#include "platform/trash.hpp"
#include "support/data_home.hpp"
#include "support/file_systems.hpp"
#include "support/log_capture.hpp"
#include "support/recycle_bin_probe.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using platform::DriveType;

// Whole seconds since 1970, cut down rather than rounded, on the same scale as the deletion times
// the tests compare with it.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// googletest builds a new fixture for each test, so the call for an empty test trash runs again
// before every body and no item carries over.
struct TrashTest : ::testing::Test {
  testing::TempFolder temp;
  // Members are set up in the order they are declared: the trash is emptied before the bin that
  // reads it is made, and the reference `bin` has to come after the pointer it is taken from.
  fs::path trash = testing::empty_test_trash();
  std::unique_ptr<platform::RecycleBin> own_trash = testing::test_trash();
  platform::RecycleBin& bin = *own_trash;

  // An info file written by hand, as another program might have left it.
  void put_item(const std::string& entry, const std::string& info_text, bool with_file = true) {
    // Both folders are made even when no item is wanted, so that an orphan info file lies in a
    // complete trash and not in one that lacks its files folder.
    fs::create_directories(trash / "info");
    fs::create_directories(trash / "files");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // a test lists the trash.
    std::ofstream(trash / "info" / (entry + ".trashinfo")) << info_text;
    if (with_file) std::ofstream(trash / "files" / entry) << "kept";
  }
};

// Sends one file and one folder, then reads both back through list() and item_size(), so what the
// send wrote is checked with the reader the other tests rely on.
TEST_F(TrashTest, SentFilesAreListedWithTheirPlaceNameAndTime) {
  // A space, a percent sign, an accent and a byte that is not UTF-8 all survive the escaping.
  const std::string odd_name = "plan 100% \xc3\xa9t\xe9.docx";
  auto file = temp.write(odd_name, "twelve bytes");
  // The parent is what gets sent, so the folder goes to the trash as one item with a.txt inside
  // it, and the list below holds two entries, not three.
  auto folder = temp.write("Week 1/a.txt").parent_path();
  auto before = now_seconds();

  ASSERT_TRUE(bin.send(file));
  ASSERT_TRUE(bin.send(folder));
  EXPECT_FALSE(fs::exists(file));

  auto listed = bin.list();
  EXPECT_TRUE(listed.unreadable.empty());
  const auto* items = &listed.items;
  ASSERT_EQ(items->size(), 2u);
  // The file was sent first but comes second. Capitals sort before small letters here: W is 0x57
  // and p is 0x70. An order blind to case would swap the two and break the indexes used below.
  const auto& sent_file = (*items)[1];  // name order: "Week 1" before "plan ..."
  EXPECT_EQ(sent_file.name, odd_name);
  EXPECT_EQ(sent_file.folder, temp.path().string());
  // Times are whole seconds, so a second of slack on each side keeps the rounding from failing the
  // test.
  EXPECT_GE(sent_file.deleted, before - 1);
  EXPECT_LE(sent_file.deleted, now_seconds() + 1);
  EXPECT_EQ((*items)[0].name, "Week 1");

  auto file_size = bin.item_size(sent_file.id);
  ASSERT_TRUE(file_size);
  EXPECT_FALSE(file_size->folder);
  // The count means bytes for a file and entries for a folder: "twelve bytes" is 12 characters
  // long, and the folder below counts 1 for its a.txt.
  EXPECT_EQ(file_size->count, 12u);
  auto folder_size = bin.item_size((*items)[0].id);
  ASSERT_TRUE(folder_size);
  EXPECT_TRUE(folder_size->folder);
  EXPECT_EQ(folder_size->count, 1u);
}

// Seven info files go in and three come out. A missing path, a foreign group, a broken escape or a
// missing item drops that entry alone, and none of them makes the trash folder count as
// unreadable.
TEST_F(TrashTest, InfoFilesAreReadForgivingly) {
  const std::string data_home = testing::test_data_home().string();
  put_item("kept.txt", "[Trash Info]\nPath=/school/Week%201/kept.txt\nDeletionDate=2024-03-05T07:08:09\n");
  // Two oddities in one file: Windows line ends, which must not stick to the path or the date, and
  // a path without a leading slash.
  put_item("relative.txt", "[Trash Info]\r\nPath=notes/relative.txt\r\nDeletionDate=2024-03-05T07:08:09\r\n");
  put_item("no-date.txt", "[Trash Info]\nPath=/school/no-date.txt\nDeletionDate=yesterday\n");
  put_item("no-path.txt", "[Trash Info]\nDeletionDate=2024-03-05T07:08:09\n");
  put_item("other-group.txt", "[Other]\nPath=/school/other-group.txt\n");
  // The two characters after a percent sign have to be hex digits; zz is not, so the path cannot
  // be decoded and the entry is left out.
  put_item("bad-escape.txt", "[Trash Info]\nPath=/school/%zz.txt\n");
  put_item("orphan.txt", "[Trash Info]\nPath=/school/orphan.txt\n", false);  // its item is gone

  auto listed = bin.list();
  EXPECT_TRUE(listed.unreadable.empty());
  const auto* items = &listed.items;
  ASSERT_EQ(items->size(), 3u);
  std::tm local{};
  // tm counts years from 1900 and months from 0, so 124 and 2 stand for March 2024, the date
  // written in the info files.
  local.tm_year = 124, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 7, local.tm_min = 8, local.tm_sec = 9;
  // The date in an info file is local time without a zone. With -1 mktime works out for itself
  // whether summer time applied, so the expected value holds in whatever zone the test runs.
  local.tm_isdst = -1;
  EXPECT_EQ((*items)[0].name, "kept.txt");
  EXPECT_EQ((*items)[0].folder, "/school/Week 1");
  EXPECT_EQ((*items)[0].deleted, std::mktime(&local));
  EXPECT_EQ((*items)[1].name, "no-date.txt");  // the info file's own time stands in
  EXPECT_NEAR((*items)[1].deleted, now_seconds(), 5);
  EXPECT_EQ((*items)[2].folder, data_home + "/notes");  // relative to the folder that holds the trash
}

TEST_F(TrashTest, ATrashFolderThatCannotBeReadIsPassedOverAndNamed) {
  put_item("kept.txt", "[Trash Info]\nPath=/school/kept.txt\n");
  // A drive whose trash folder is a link to itself: every read of it fails.
  auto drive = temp / "drive";
  // The trash at the top of a drive carries the user's number in its name, so the test has to
  // build the name from getuid() for the reader to look there.
  auto drive_trash = drive / (".Trash-" + std::to_string(::getuid()));
  fs::create_directories(drive_trash);
  fs::create_symlink("info", drive_trash / "info");
  std::vector<fs::path> drives{drive};
  // The list of drives is declared before the trash that is given its address, so it outlives that
  // trash.
  auto trash_with_drive = testing::test_trash(&drives);

  testing::LogCapture log;
  auto listed = trash_with_drive->list();
  // The item in the home trash is still listed: one folder that fails costs its own items, not the
  // whole list.
  ASSERT_EQ(listed.items.size(), 1u);
  EXPECT_EQ(listed.items[0].name, "kept.txt");
  ASSERT_EQ(listed.unreadable.size(), 1u);
  EXPECT_EQ(listed.unreadable[0].folder, drive_trash);
  EXPECT_EQ(listed.unreadable[0].top, drive);
  // This is the system's text for ELOOP, the error for a link that leads back to itself.
  EXPECT_EQ(listed.unreadable[0].text, "Too many levels of symbolic links");
  EXPECT_EQ(log.messages("kelbo_lib::ops"),
            std::vector<std::string>{"trash: " + drive_trash.string() +
                                     " cannot be read (Too many levels of symbolic links); passed over"});

  // remove() takes away the link itself and does not follow it. The drive's trash folder stays,
  // now with nothing in it.
  fs::remove(drive_trash / "info");  // a trash without its folders is an empty one
  EXPECT_TRUE(trash_with_drive->list().unreadable.empty());
}

TEST_F(TrashTest, AnUnreadableTrashFolderMayHoldTheFilesOfItsOwnDrive) {
  auto drive = temp / "drive";
  fs::create_directories(drive);
  auto gone = temp / "gone drive";  // stands for a drive that answers nothing
  // The link's target is its own name in the same folder, so looking it up fails and no device can
  // be read for it.
  fs::create_symlink(gone.filename(), gone);
  struct Case {
    fs::path top;
    fs::path original;
    bool may_hold;
  };
  // No original here exists on disk, as for a file that has been recycled. Where the top can be
  // asked, the device decides; where it cannot, the path does, name by name: "gone drive2" begins
  // with "gone drive" but is not below it.
  const Case cases[] = {
      {drive, drive / "Lessons/plan.docx", true},
      {drive, temp / "elsewhere/plan.docx", true},  // the same device: it cannot tell them apart
      {testing::test_data_home(), temp / "Desktop/plan.docx", true},
      {gone, gone / "Lessons/plan.docx", true},
      {gone, temp / "gone drive2/plan.docx", false},
      {gone, temp / "Desktop/plan.docx", false},
      {"/proc", temp / "Desktop/plan.docx", false},  // another device
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::may_hold({c.top / ".Trash-0", c.top, "gone"}, c.original), c.may_hold)
        << c.top << " " << c.original;
}

// For /school/plan.docx two of the six info files that could be meant go, a and b; c and f name
// the same path but still have an item. The relative g is found through its full path in the
// second call.
TEST_F(TrashTest, OrphanInfoFilesOfOnePathAreDropped) {
  const auto data_home = testing::test_data_home();
  put_item("a.txt", "[Trash Info]\nPath=/school/plan.docx\n", false);  // gone: dropped
  put_item("b.txt", "[Trash Info]\nPath=/school/./plan.docx\n", false);  // the same path: dropped
  put_item("c.txt", "[Trash Info]\nPath=/school/plan.docx\n");          // its item is there: kept
  put_item("d.txt", "[Trash Info]\nPath=/school/Plan.docx\n", false);  // another path: kept
  put_item("e.txt", "[Trash Info]\nPath=/school/plan.docx.bak\n", false);  // another path: kept
  put_item("f.txt", "[Trash Info]\nPath=/school/plan.docx\n", false);
  // The link's target does not exist, so a check that follows links would take the item for gone
  // and drop f.
  fs::create_symlink("nowhere", trash / "files/f.txt");  // a link is an item, even one to nothing: kept
  put_item("g.txt", "[Trash Info]\nPath=notes/plan.docx\n", false);  // relative to the data folder: dropped
  // Another drive's trash that cannot be read is passed over.
  auto drive = temp / "drive";
  fs::create_directories(drive / (".Trash-" + std::to_string(::getuid())));
  fs::create_symlink("info", drive / (".Trash-" + std::to_string(::getuid())) / "info");
  std::vector<fs::path> drives{drive};
  auto trash_with_drive = testing::test_trash(&drives);

  EXPECT_EQ(trash_with_drive->drop_orphan_info("/school/plan.docx"), 2u);
  EXPECT_EQ(trash_with_drive->drop_orphan_info(data_home / "notes/plan.docx"), 1u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(trash / "info")) left.push_back(entry.path().filename().string());
  // A directory is walked in no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"c.txt.trashinfo", "d.txt.trashinfo", "e.txt.trashinfo",
                                            "f.txt.trashinfo"}));
  // A repeat finds nothing more to drop, though c and f still name this path.
  EXPECT_EQ(trash_with_drive->drop_orphan_info("/school/plan.docx"), 0u);
}

TEST_F(TrashTest, TheTrashOfADriveWhoseProgramEndedIsPassedOver) {
  testing::LoopMount stick(temp / "stick", testing::LoopMount::Kind::Fat);
  if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  // Without this step the drive would answer as usual and the test would prove nothing.
  ASSERT_TRUE(stick.end_driver());
  auto file = temp.write("Lessons/plan.docx");
  // Sent through the bin that knows no drives, so the item lies in the test's own trash and the
  // dead drive matters just to the reading and restoring below.
  ASSERT_TRUE(bin.send(file));
  std::vector<fs::path> drives{stick.path()};
  auto trash_with_stick = testing::test_trash(&drives);

  auto listed = trash_with_stick->list();
  ASSERT_EQ(listed.items.size(), 1u);
  EXPECT_EQ(listed.items[0].name, "plan.docx");
  ASSERT_FALSE(listed.unreadable.empty());
  EXPECT_EQ(listed.unreadable[0].text, "Transport endpoint is not connected");
  // Bringing an item back from the healthy trash has to work with the dead drive still in the list
  // of drives.
  EXPECT_TRUE(trash_with_stick->restore(listed.items[0], "plan.docx", {}));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(TrashTest, RestorePutsTheItemBackUnderTheGivenNameAndNeverOverAFile) {
  auto file = temp.write("Lessons/plan.docx", "mine");
  ASSERT_TRUE(bin.send(file));
  auto items = bin.list().items;
  ASSERT_EQ(items.size(), 1u);
  // A copy of the listed item, used for both tries: the refused restore must leave it good for the
  // second one.
  auto item = items.front();

  temp.write("Lessons/plan.docx", "a new file");
  // The name is taken, so restore() answers false and the item stays in the trash, as the list on
  // the next line shows.
  EXPECT_FALSE(bin.restore(item, "plan.docx", {}));
  EXPECT_EQ(bin.list().items.size(), 1u);

  fs::remove_all(temp / "Lessons");  // the folder is made again
  // The name given here replaces the item's own, while the folder still comes from the info file.
  ASSERT_TRUE(bin.restore(item, "plan (2).docx", {}));
  std::ifstream back(temp / "Lessons/plan (2).docx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "mine");
  EXPECT_TRUE(bin.list().items.empty());
  // The info file has to go together with the item; left behind, it would be an orphan.
  EXPECT_TRUE(fs::is_empty(trash / "info"));
}

TEST(MountsTest, DriveTypesOfMounts) {
  struct Case {
    platform::MountFacts mount;
    DriveType expected;
  };
  // The type of file system tells /dev/shm from /proc, whose flags are alike. Below /media and
  // /run/media the place decides, even for ext4, but as a whole folder name: /mediafiles shares
  // just the letters and stays Fixed.
  const Case cases[] = {
      {{"/", "ext4", false, false}, DriveType::Fixed},
      {{"/home", "btrfs", false, false}, DriveType::Fixed},
      {{"/dev/shm", "tmpfs", true, false}, DriveType::Ram},
      {{"/mnt/share", "nfs4", false, false}, DriveType::Remote},
      {{"/mnt/box", "fuse.sshfs", false, false}, DriveType::Remote},
      {{"/mnt/usb", "vfat", false, true}, DriveType::Removable},
      {{"/media/ana/STICK", "exfat", false, false}, DriveType::Removable},
      {{"/run/media/ana/DISK", "ext4", false, false}, DriveType::Removable},
      {{"/mediafiles", "ext4", false, false}, DriveType::Fixed},
      {{"/proc", "proc", true, false}, DriveType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::classify_mount(c.mount), c.expected) << c.mount.mount_path;
}

TEST(MountsTest, TheTestFoldersLieOnAFixedDriveAndARamDiskIsNone) {
  testing::TempFolder temp;
  EXPECT_EQ(platform::drive_type(temp.path()), DriveType::Fixed);
  // Neither the folder nor the file exists; the path still gets the type of the drive it would lie
  // on.
  EXPECT_EQ(platform::drive_type(temp / "gone/file.txt"), DriveType::Fixed);
  struct statfs shm {};
  // The skip comes after the checks of the temp folder, so those run on every machine.
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != 0x01021994 /* TMPFS_MAGIC */)
    GTEST_SKIP() << "no tmpfs at /dev/shm on this machine";
  EXPECT_EQ(platform::drive_type("/dev/shm"), DriveType::Ram);
}

TEST(MountsTest, APathIsHeldByTheLongestMountPointAboveIt) {
  testing::TempFolder temp;
  // Declared after the temp folder, so it is destroyed before the folder it is mounted in.
  testing::ScratchMount scratch(temp / "scratch", "tmpfs");
  if (!scratch.ready()) GTEST_SKIP() << scratch.why_not();
  fs::create_directories(temp / "Desktop");
  fs::create_directory_symlink(scratch.path(), temp / "link");
  // Which mount holds the temp folder depends on the machine, so the test asks for it first and
  // uses the answer as the expected value below.
  auto outer = platform::mount_points_holding({temp / "Desktop"});
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_TRUE(platform::holds_path(outer[0], temp.path()));

  // Each mount once, in the order of the paths; a link is followed to the drive it leads to; a
  // folder whose name begins like the mount's is not on it.
  EXPECT_EQ(platform::mount_points_holding({scratch.path() / "Week 1/quiz.docx", temp / "Desktop", temp / "scratchy",
                                            temp / "link/notes.txt", scratch.path()}),
            (std::vector<fs::path>{scratch.path(), outer[0]}));
}

// Compares whole path components: a folder holds itself, a slash at its end changes nothing,
// /mnt/ab is not below /mnt/a although its text begins so, and a child does not hold its parent.
TEST(MountsTest, AFolderHoldsAPathNameByName) {
  EXPECT_TRUE(platform::holds_path("/", "/home/ana"));
  EXPECT_TRUE(platform::holds_path("/mnt/a", "/mnt/a"));
  EXPECT_TRUE(platform::holds_path("/mnt/a/", "/mnt/a/b"));
  EXPECT_TRUE(platform::holds_path("/mnt/a", "/mnt/a/b"));
  EXPECT_FALSE(platform::holds_path("/mnt/a", "/mnt/ab"));
  EXPECT_FALSE(platform::holds_path("/mnt/a/b", "/mnt/a"));
}

}  // namespace
}  // namespace kelbo
