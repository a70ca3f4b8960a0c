// Bringing a recycled file back: which of the items from one path is chosen, where it lands, and
// what happens when the Recycle Bin cannot be read, will not give it back, or gives back another file.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "error/messages.hpp"
#include "ops/restore.hpp"
#include "support/data_home.hpp"
#include "support/log_capture.hpp"
#include "support/recycle_bin_probe.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Send and deletion times in these tests are offsets in seconds from this Unix time, so kSent - 31
// is thirty-one seconds before the send.
constexpr std::int64_t kSent = 1'700'000'000;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// text comparison.
std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test. temp has to stay declared before src, because src
// is built from it.
struct RestoreTest : ::testing::Test {
  testing::TempFolder temp;
  fs::path trash = testing::empty_test_trash();
  testing::RecycleBinProbe bin;
  fs::path src = temp / "Lessons/plan.docx";

  // Only the parent folder is made. The path src itself stays free, so a restored file can land
  // there unless a test puts a file in the way.
  void SetUp() override { fs::create_directories(src.parent_path()); }

  // An item in the trash that came from `from`, deleted at `deleted`, holding `text`.
  void put_item(const std::string& entry, std::int64_t deleted, const std::string& text, const fs::path& from) {
    // Made on each call because some tests delete the whole trash folder between cases; folders
    // that already exist are left alone.
    fs::create_directories(trash / "info");
    fs::create_directories(trash / "files");
    // The trash format stores the deletion date as local time without an offset, so whoever reads
    // it must convert it back in the same time zone.
    std::time_t when = deleted;
    std::tm local{};
    ::localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    // The info file and the content are paired by the entry name alone: info/a.trashinfo belongs
    // to files/a. Both streams are temporaries, so they are closed before the function returns and
    // restore reads complete files.
    std::ofstream(trash / "info" / (entry + ".trashinfo")) << "[Trash Info]\nPath=" << from.string()
                                                            << "\nDeletionDate=" << date << "\n";
    std::ofstream(trash / "files" / entry) << text;
  }
  void put_item(const std::string& entry, std::int64_t deleted, const std::string& text) {
    put_item(entry, deleted, text, src);
  }
};

// The recorded size outranks closeness in time. With size 7, item b wins at 20 seconds before the
// send, although c is only 2 seconds after it but holds 5 bytes. Without facts, d wins as the
// newest from this path.
TEST_F(RestoreTest, TheChoiceFollowsTheFacts) {
  struct Case {
    std::string what;
    std::optional<RecycleFacts> facts;
    std::string expected;  // the text of the item that comes back
  };
  const Case cases[] = {
      {"the item deleted near the send", RecycleFacts{kSent, 5}, "near!"},
      {"in the window, the one of the recorded size", RecycleFacts{kSent, 7}, "sevenby"},
      {"without facts, the one deleted last", std::nullopt, "last"},
  };
  for (const auto& c : cases) {
    // The case before left its file at src and its other items in the trash. Either would change
    // where, or which, item comes back now.
    fs::remove_all(trash);
    fs::remove(src);
    // Holds five bytes, just like "near!", so only the deletion time separates a from c in the
    // first case.
    put_item("a", kSent - 100, "early");
    put_item("b", kSent - 20, "sevenby");
    put_item("c", kSent + 2, "near!");
    put_item("d", kSent + 500, "last");
    // Deleted last of all but from another path, so a choice made by time alone would wrongly take
    // it.
    put_item("e", kSent + 900, "elsewhere", temp / "Other/plan.docx");
    auto landed = restore(bin, src, c.facts);
    ASSERT_TRUE(landed) << c.what << ": " << landed.error().message;
    EXPECT_EQ(*landed, src) << c.what;
    EXPECT_EQ(read_text(src), c.expected) << c.what;
    // Five items went in, so four left means that the chosen one moved out and the others stayed.
    EXPECT_EQ(bin.list().items.size(), 4u) << c.what;
  }
}

// Both items have the same time and five bytes each, so only their order in the listing can
// decide.
TEST_F(RestoreTest, AmongEqualsTheOneListedLaterComesBack) {
  put_item("a", kSent, "first");
  put_item("b", kSent, "other");
  ASSERT_TRUE(restore(bin, src, RecycleFacts{kSent, 5}));
  EXPECT_EQ(read_text(src), "other");
}

// The folder was deleted one second later and would win by time, but it has no size to match the
// recorded 5.
TEST_F(RestoreTest, AFolderHasNoSizeSoAFileOfTheRecordedSizeWins) {
  fs::create_directories(trash / "files");
  put_item("folder", kSent + 1, "");
  // put_item makes a regular file, so it is swapped for a folder of the same name while its info
  // file stays.
  fs::remove(trash / "files/folder");
  fs::create_directories(trash / "files/folder");
  put_item("file", kSent, "12345");
  ASSERT_TRUE(restore(bin, src, RecycleFacts{kSent, 5}));
  EXPECT_TRUE(fs::is_regular_file(src));
}

TEST_F(RestoreTest, NothingDeletedNearTheSendIsNotInTheRecycleBin) {
  // The size matches the recorded 5, so time alone rules this item out. An item 20 seconds early
  // is accepted above, which puts the window's edge between 20 and 31 seconds.
  put_item("a", kSent - 31, "early");
  testing::LogCapture log;
  auto landed = restore(bin, src, RecycleFacts{kSent, 5});
  ASSERT_FALSE(landed);
  EXPECT_EQ(landed.error().kind, ErrorCode::NotInRecycleBin);
  EXPECT_EQ(landed.error().message, messages::kNotInRecycleBin);
  EXPECT_FALSE(landed.error().path);
  EXPECT_EQ(log.messages("kelbo_lib::ops"),
            (std::vector<std::string>{"restore: nothing in the Recycle Bin is a Word file she recycled",
                                      "restore: the file was recycled from " + src.string()}));
  EXPECT_FALSE(fs::exists(src));
}

// The returned path is how the caller learns the real place, since it can differ from the path
// asked for.
TEST_F(RestoreTest, ATakenPathSendsTheFileBesideIt) {
  put_item("a", kSent, "mine");
  std::ofstream(src) << "new";
  testing::LogCapture log;
  auto landed = restore(bin, src, RecycleFacts{kSent, 4});
  ASSERT_TRUE(landed);
  EXPECT_EQ(*landed, temp / "Lessons/plan (2).docx");
  EXPECT_EQ(read_text(*landed), "mine");
  EXPECT_EQ(read_text(src), "new");
  EXPECT_TRUE(log.contains("restore: another file has taken the recorded path; the recycled one comes back beside it as (2)"));
  EXPECT_TRUE(log.contains("restoring a Word file from the Recycle Bin"));
}

// The only item in the window is brought back even though its size is wrong, and is checked
// afterwards: 11 bytes against 5. It must then return to the bin, leaving src free and the item
// not lost.
TEST_F(RestoreTest, AFileOfAnotherSizeGoesBackToTheRecycleBin) {
  put_item("a", kSent, "not the one");
  testing::LogCapture log;
  auto landed = restore(bin, src, RecycleFacts{kSent, 5});
  ASSERT_FALSE(landed);
  EXPECT_EQ(landed.error().kind, ErrorCode::NotInRecycleBin);
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(bin.list().items.size(), 1u);
  EXPECT_TRUE(log.contains("restore: the item brought back (a Word file) has 11 bytes, not the recorded 5; sending it back"));
}

TEST_F(RestoreTest, ARestoreThatFailsIsItsOwnError) {
  put_item("a", kSent, "mine");
  bin.restore_failure = "Permission denied";
  testing::LogCapture log;
  // With no facts there is no window or size to fail on, so the error can come only from the
  // refused restore.
  auto landed = restore(bin, src, std::nullopt);
  ASSERT_FALSE(landed);
  EXPECT_EQ(landed.error().kind, ErrorCode::Io);
  EXPECT_EQ(landed.error().message, messages::kRestoreFailed);
  EXPECT_TRUE(log.contains("restore: Windows could not bring back a Word file she recycled (Permission denied)"));
  EXPECT_FALSE(fs::exists(src));
}

TEST_F(RestoreTest, ATrashFolderThatCannotBeReadHidesOnlyWhatItMayHold) {
  const fs::path gone_drive = "/mnt/gone drive";
  struct Case {
    std::string what;
    bool item_listed;
    // The folder whose trash cannot be read. src lies below temp, so a trash there may hold the
    // item, while one under the other drive cannot.
    fs::path unreadable_top;
    std::optional<ErrorCode> error;  // none: the file comes back
  };
  const Case cases[] = {
      {"found in a folder that was read", true, temp.path(), std::nullopt},
      {"not found, and a folder that may hold it was not read", false, temp.path(), ErrorCode::Io},
      {"not found, and only another drive's folder was not read", false, gone_drive, ErrorCode::NotInRecycleBin},
  };
  for (const auto& c : cases) {
    fs::remove_all(trash);
    fs::remove(src);
    if (c.item_listed) put_item("a", kSent, "mine");
    const fs::path unreadable = c.unreadable_top / ".Trash-1000";
    // Assigned anew in each pass, so no unreadable folder carries over from the case before.
    bin.also_unreadable = {{unreadable, c.unreadable_top, "Transport endpoint is not connected"}};
    testing::LogCapture log;
    auto landed = restore(bin, src, RecycleFacts{kSent, 4});
    if (!c.error) {
      ASSERT_TRUE(landed) << c.what << ": " << landed.error().message;
      EXPECT_EQ(read_text(src), "mine") << c.what;
      continue;
    }
    ASSERT_FALSE(landed) << c.what;
    EXPECT_EQ(landed.error().kind, *c.error) << c.what;
    if (c.error == ErrorCode::Io) {
      EXPECT_EQ(landed.error().message, messages::kRecycleBinUnreadable);
      EXPECT_TRUE(log.contains("restore: the Recycle Bin could not be listed (" + unreadable.string() +
                               ": Transport endpoint is not connected)"));
    }
  }
}

// The result is an index into entries, not a position in the candidate list. For {2, 1} both times
// are 30 and the answer is 1, because it comes later in the candidates, not because of its number.
// No candidates give no value.
TEST(NewestEntryTest, TheLastDeletedAndAmongEqualsTheLaterOne) {
  std::vector<BinEntry> entries = {{{}, "/", "a", 10}, {{}, "/", "b", 30}, {{}, "/", "c", 30}, {{}, "/", "d", 20}};
  EXPECT_EQ(newest_entry(std::vector<std::size_t>{0, 1, 2, 3}, entries), 2u);
  EXPECT_EQ(newest_entry(std::vector<std::size_t>{2, 1}, entries), 1u);
  EXPECT_EQ(newest_entry(std::vector<std::size_t>{0, 3}, entries), 3u);
  EXPECT_FALSE(newest_entry(std::vector<std::size_t>{}, entries));
}

}  // namespace
}  // namespace kelbo
