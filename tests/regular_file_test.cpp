/*
 * Opens and reads pipes, folders, devices and links, and checks that whatever is not a plain file
 * is refused at once and with a fitting error. The Links value decides whether a link is followed;
 * read_file_bytes takes none and refuses links. The pipe cases go through `finishes`, as a plain
 * open would wait there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <future>

#include "extract/file_bytes.hpp"
#include "platform/regular_file.hpp"
#include "support/patience.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using platform::Links;
using testing::TempFolder;

// Runs `read` on another thread and answers whether it finished in time: a read that waits on a
// pipe would not, and the test must not hang with it.
template <class Read>
bool finishes(Read read) {
  // The async policy matters: a deferred call would not start under wait_for, and every read would
  // count as unfinished.
  auto done = std::async(std::launch::async, read);
  return done.wait_for(testing::kPatience) == std::future_status::ready;
}

TEST(RegularFile, APipeIsRefusedWithoutWaitingForAWriter) {
  TempFolder tmp;
  const auto pipe = tmp / "pipe.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (Links links : {Links::Follow, Links::Refuse}) {
    // A default std::expected holds a value, so the check for failure passes only once the call
    // has stored an error here.
    std::expected<platform::FileDescriptor, std::error_code> opened;
    ASSERT_TRUE(finishes([&] { opened = platform::open_regular_file(pipe, links); }));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), platform::not_a_regular_file());
  }
  ASSERT_TRUE(finishes([&] { EXPECT_FALSE(read_file_bytes(pipe)); }));
}

TEST(RegularFile, FoldersAndDevicesAreRefused) {
  TempFolder tmp;
  fs::create_directory(tmp / "folder.txt");
  EXPECT_FALSE(platform::open_regular_file(tmp / "folder.txt", Links::Follow));
  // /dev/zero never ends, so a read of 16 bytes would succeed; the refusal must come from the kind
  // of file, not from its length.
  EXPECT_FALSE(platform::open_regular_file("/dev/zero", Links::Follow));
  EXPECT_FALSE(platform::read_regular_file("/dev/zero", Links::Follow, 16));
}

TEST(RegularFile, ALinkIsFollowedOnlyWhenAsked) {
  TempFolder tmp;
  auto target = tmp.write("target.txt", "inside");
  fs::create_symlink(target, tmp / "link.txt");
  EXPECT_EQ(platform::read_regular_file(tmp / "link.txt", Links::Follow, 100).value_or(""), "inside");
  auto refused = platform::read_regular_file(tmp / "link.txt", Links::Refuse, 100);
  ASSERT_FALSE(refused);
  // ELOOP is also what Linux gives for opening a link with O_NOFOLLOW.
  EXPECT_EQ(refused.error(), std::error_code(ELOOP, std::generic_category()));
  EXPECT_FALSE(read_file_bytes(tmp / "link.txt"));
  ASSERT_TRUE(read_file_bytes(target));
  EXPECT_EQ(read_file_bytes(target)->size(), 6u);
}

TEST(RegularFile, ReadsUpToTheLimit) {
  TempFolder tmp;
  auto file = tmp.write("long.txt", std::string(200000, 'a'));
  // A longer file is cut at the limit without an error: 200000 bytes give 100000.
  EXPECT_EQ(platform::read_regular_file(file, Links::Refuse, 100000)->size(), 100000u);
  EXPECT_EQ(platform::read_regular_file(file, Links::Refuse, 1000000)->size(), 200000u);
  EXPECT_EQ(platform::read_regular_file(tmp / "missing.txt", Links::Refuse, 10).error(),
            std::error_code(ENOENT, std::generic_category()));
}

}  // namespace
}  // namespace kelbo
