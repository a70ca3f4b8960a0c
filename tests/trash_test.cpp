// The desktop's Recycle Bin on a real file system: what GIO's send leaves in the trash, how the
// trash folders are read back, sized and restored from, and the drive types of mounts.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/mounts.hpp"
#include "platform/trash.hpp"
#include "support/data_home.hpp"
#include "support/recycle_bin_probe.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using platform::DriveType;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct TrashTest : ::testing::Test {
  testing::TempFolder temp;
  fs::path trash = testing::empty_test_trash();
  std::unique_ptr<platform::RecycleBin> own_trash = testing::test_trash();
  platform::RecycleBin& bin = *own_trash;

  // An info file written by hand, as another program might have left it.
  void put_item(const std::string& entry, const std::string& info_text, bool with_file = true) {
    fs::create_directories(trash / "info");
    fs::create_directories(trash / "files");
    std::ofstream(trash / "info" / (entry + ".trashinfo")) << info_text;
    if (with_file) std::ofstream(trash / "files" / entry) << "kept";
  }
};

TEST_F(TrashTest, SentFilesAreListedWithTheirPlaceNameAndTime) {
  // A space, a percent sign, an accent and a byte that is not UTF-8 all survive the escaping.
  const std::string odd_name = "plan 100% \xc3\xa9t\xe9.docx";
  auto file = temp.write(odd_name, "twelve bytes");
  auto folder = temp.write("Week 1/a.txt").parent_path();
  auto before = now_seconds();

  ASSERT_TRUE(bin.send(file));
  ASSERT_TRUE(bin.send(folder));
  EXPECT_FALSE(fs::exists(file));

  auto items = bin.list();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  const auto& sent_file = (*items)[1];  // name order: "Week 1" before "plan ..."
  EXPECT_EQ(sent_file.name, odd_name);
  EXPECT_EQ(sent_file.folder, temp.path().string());
  EXPECT_GE(sent_file.deleted, before - 1);
  EXPECT_LE(sent_file.deleted, now_seconds() + 1);
  EXPECT_EQ((*items)[0].name, "Week 1");

  auto file_size = bin.item_size(sent_file.id);
  ASSERT_TRUE(file_size);
  EXPECT_FALSE(file_size->folder);
  EXPECT_EQ(file_size->count, 12u);
  auto folder_size = bin.item_size((*items)[0].id);
  ASSERT_TRUE(folder_size);
  EXPECT_TRUE(folder_size->folder);
  EXPECT_EQ(folder_size->count, 1u);
}

TEST_F(TrashTest, InfoFilesAreReadForgivingly) {
  const std::string data_home = testing::test_data_home().string();
  put_item("kept.txt", "[Trash Info]\nPath=/school/Week%201/kept.txt\nDeletionDate=2024-03-05T07:08:09\n");
  put_item("relative.txt", "[Trash Info]\r\nPath=notes/relative.txt\r\nDeletionDate=2024-03-05T07:08:09\r\n");
  put_item("no-date.txt", "[Trash Info]\nPath=/school/no-date.txt\nDeletionDate=yesterday\n");
  put_item("no-path.txt", "[Trash Info]\nDeletionDate=2024-03-05T07:08:09\n");
  put_item("other-group.txt", "[Other]\nPath=/school/other-group.txt\n");
  put_item("bad-escape.txt", "[Trash Info]\nPath=/school/%zz.txt\n");
  put_item("orphan.txt", "[Trash Info]\nPath=/school/orphan.txt\n", false);

  auto items = bin.list();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 3u);
  std::tm local{};
  local.tm_year = 124, local.tm_mon = 2, local.tm_mday = 5, local.tm_hour = 7, local.tm_min = 8, local.tm_sec = 9;
  local.tm_isdst = -1;
  EXPECT_EQ((*items)[0].name, "kept.txt");
  EXPECT_EQ((*items)[0].folder, "/school/Week 1");
  EXPECT_EQ((*items)[0].deleted, std::mktime(&local));
  EXPECT_EQ((*items)[1].name, "no-date.txt");  // the info file's own time stands in
  EXPECT_NEAR((*items)[1].deleted, now_seconds(), 5);
  EXPECT_EQ((*items)[2].folder, data_home + "/notes");  // relative to the folder that holds the trash
}

TEST_F(TrashTest, AnUnreadableTrashFolderFailsTheListing) {
  fs::create_directories(trash);
  fs::create_symlink("info", trash / "info");  // a loop: every read of it fails
  EXPECT_FALSE(bin.list());
  fs::remove(trash / "info");
  EXPECT_TRUE(bin.list());  // a trash without its folders is an empty one
}

TEST_F(TrashTest, RestorePutsTheItemBackUnderTheGivenNameAndNeverOverAFile) {
  auto file = temp.write("Lessons/plan.docx", "mine");
  ASSERT_TRUE(bin.send(file));
  auto items = bin.list();
  ASSERT_TRUE(items && items->size() == 1);
  auto item = items->front();

  temp.write("Lessons/plan.docx", "a new file");
  EXPECT_FALSE(bin.restore(item, "plan.docx", {}));
  EXPECT_EQ(bin.list()->size(), 1u);

  fs::remove_all(temp / "Lessons");  // the folder is made again
  ASSERT_TRUE(bin.restore(item, "plan (2).docx", {}));
  std::ifstream back(temp / "Lessons/plan (2).docx");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "mine");
  EXPECT_TRUE(bin.list()->empty());
  EXPECT_TRUE(fs::is_empty(trash / "info"));
}

TEST(MountsTest, DriveTypesOfMounts) {
  struct Case {
    platform::MountFacts mount;
    DriveType expected;
  };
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
  EXPECT_EQ(platform::drive_type(temp / "gone/file.txt"), DriveType::Fixed);
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != 0x01021994 /* TMPFS_MAGIC */)
    GTEST_SKIP() << "no tmpfs at /dev/shm on this machine";
  EXPECT_EQ(platform::drive_type("/dev/shm"), DriveType::Ram);
}

}  // namespace
}  // namespace kelbo
