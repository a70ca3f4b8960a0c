// The journal's view of the Recycle Bin: which listed item came from which path, which paths the
// Recycle Bin refuses, the user's error for a failed send, and the facts a recycle entry keeps.
#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <filesystem>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "ops/recycle_bin.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// A failed statfs counts as no tmpfs, so on a machine without /dev/shm the refusal test below
// leaves out its RAM disk path instead of failing.
bool shm_is_tmpfs() {
  struct statfs shm {};
  return ::statfs("/dev/shm", &shm) == 0 && shm.f_type == 0x01021994;  // TMPFS_MAGIC
}

// The entry's folder and name have to give the same path as the one sent, compared byte by byte
// with no case folding. Extra slashes after the folder make no difference, but a shortened name or
// a parent folder is no match.
TEST(RecycleBinTest, AnItemMatchesThePathItCameFromExactly) {
  const fs::path path = "/school/Lessons/plan.docx";
  struct Case {
    std::string folder;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"/school/Lessons", "plan.docx", true},
      {"/school/Lessons/", "plan.docx", true},
      {"/school/Lessons//", "plan.docx", true},
      {"/school/lessons", "plan.docx", false},  // Linux names differ by case
      {"/school/Lessons", "Plan.docx", false},
      {"/school/Lessons", "plan", false},  // the trash keeps the whole name
      {"/school/Lessons", "plan.doc", false},
      {"/school", "plan.docx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bin_item_matches(BinEntry{std::nullopt, c.folder, c.name, 0}, path), c.matches) << c.folder << " " << c.name;
  // The root is the one folder whose own name ends in a slash: "/" and "top.txt" must join to
  // "/top.txt", neither "//top.txt" nor "top.txt".
  EXPECT_TRUE(bin_item_matches(BinEntry{std::nullopt, "/", "top.txt", 0}, "/top.txt"));
}

// Both bounds are inclusive: against 1000, 970 and 1030 are exactly 30 away and near, while 969
// and 1031 are 31 away and not.
TEST(RecycleBinTest, ANearDeletionIsWithinThirtySecondsEitherWay) {
  for (auto [deleted, near] : {std::pair{1000, true}, {1030, true}, {970, true}, {1031, false}, {969, false}})
    EXPECT_EQ(deleted_near(BinEntry{std::nullopt, "/", "a", deleted}, 1000), near) << deleted;
}

TEST(RecycleBinTest, BinEntriesKeepTheListingOrderAndTheNamesBytes) {
  // A lone \xe9 is not valid UTF-8. A conversion that replaced it on the way would leave a name
  // equal to no path on disk.
  std::vector<platform::TrashItem> items = {{"/t/files/a", "caf\xe9.txt", "/school", 5}, {"/t/files/b", "b", "/", 6}};
  auto entries = bin_entries(items);
  ASSERT_EQ(entries.size(), 2u);
  // The bytes as the journal keeps them, so that the entry matches the file that was sent.
  EXPECT_EQ(entries[0].name, "caf\xe9.txt");
  EXPECT_TRUE(bin_item_matches(entries[0], "/school/caf\xe9.txt"));
  EXPECT_EQ(entries[0].folder, "/school");
  EXPECT_EQ(entries[1].deleted, 6);
  // The items were given no size, so the entry has none. A zero here would pass for the size of an
  // empty file.
  EXPECT_FALSE(entries[0].size);
}

TEST(RecycleBinTest, PathsOffTheComputersOwnDisksAreRefused) {
  testing::TempFolder temp;
  EXPECT_FALSE(recycle_refusal(temp.write("plan.docx")));
  // Nothing was written at this path: a missing file is no ground for a refusal, which depends on
  // where the path lies.
  EXPECT_FALSE(recycle_refusal(temp / "gone.docx"));

  // The relative path is refused on every machine, so the loop has at least one case even where
  // /dev/shm is no tmpfs.
  std::vector<std::string> refused = {"notes/plan.docx"};
  if (shm_is_tmpfs()) refused.push_back("/dev/shm/plan.docx");
  for (const auto& path : refused) {
    auto refusal = recycle_refusal(path);
    ASSERT_TRUE(refusal) << path;
    EXPECT_EQ(refusal->kind, ErrorCode::NoRecycleBin);
    EXPECT_EQ(refusal->message, messages::kNoRecycleBin);
    EXPECT_EQ(refusal->path, path);
  }
}

TEST(RecycleBinTest, AFailedSendSaysTheCauseTheSystemGave) {
  // Only a failure of no known cause asks the user to try again in a moment.
  const fs::path path = "/school/plan.docx";
  using Cause = platform::TrashFailureCause;
  for (auto [cause, kind, sentence] :
       {std::tuple{Cause::Busy, ErrorCode::InUse, messages::kFileInUse},
        std::tuple{Cause::PermissionDenied, ErrorCode::PermissionDenied, messages::kPermissionDenied},
        std::tuple{Cause::NoTrashOnDrive, ErrorCode::NoRecycleBin, messages::kNoTrashOnDrive},
        std::tuple{Cause::Other, ErrorCode::Io, messages::kRecycleFailed}}) {
    // A new capture for each cause keeps the count below at exactly two lines; one shared by the
    // loop would add up the lines of earlier turns.
    testing::LogCapture log;
    auto error = recycle_error(path, {cause, "Device or resource busy"});
    EXPECT_EQ(error.kind, kind);
    EXPECT_EQ(error.message, sentence);
    EXPECT_EQ(error.path, "/school/plan.docx");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, spdlog::level::warn);
    // The first line gives the kind of file, "a Word file" for plan.docx, with the system's own
    // words. The path stands alone in the second.
    EXPECT_EQ(log.messages("kelbo_lib::ops"),
              (std::vector<std::string>{"recycle: a Word file could not be sent to the Recycle Bin (Device or resource busy)",
                                        "recycle: the file was /school/plan.docx"}));
  }
}

struct RecycleFactsTest : testing::MainDatabaseTest {};

// Rows 1 and 5 are complete. Row 2 lacks the size, row 3 the time, row 4 has a negative size, and
// id 99 has no row.
TEST_F(RecycleFactsTest, FactsNeedBothColumnsAndASizeThatIsNotNegative) {
  ASSERT_TRUE(db.exec("INSERT INTO ops(id, kind, src, status, created_at, recycled_at, size) VALUES"
                      "(1, 'recycle', '/a', 'done', 1, 1700000000, 42),"
                      "(2, 'recycle', '/a', 'done', 1, 1700000000, NULL),"
                      "(3, 'recycle', '/a', 'done', 1, NULL, 42),"
                      "(4, 'recycle', '/a', 'done', 1, 1700000000, -1),"
                      "(5, 'recycle', '/a', 'done', 1, 1700000000, 0)"));
  auto facts = load_recycle_facts(db, 1);
  // Two layers are tested: the outer one says whether the read worked, the inner one whether the
  // entry has facts. Incomplete rows and an unknown id are successful reads with an empty inner
  // value.
  ASSERT_TRUE(facts && *facts);
  EXPECT_EQ((*facts)->recycled_at, 1700000000);
  EXPECT_EQ((*facts)->size, 42u);
  for (std::int64_t id : {2, 3, 4, 99}) {
    auto none = load_recycle_facts(db, id);
    ASSERT_TRUE(none) << id;
    EXPECT_FALSE(*none) << id;
  }
  // Zero is the smallest size accepted, so an empty file that was recycled still has its facts.
  EXPECT_EQ(load_recycle_facts(db, 5).value()->size, 0u);
}

TEST_F(RecycleFactsTest, AColumnOfTheWrongTypeIsADatabaseReadError) {
  // SQLite takes the text 'noon' here without complaint, so the wrong type first shows when the
  // row is read. It must come out as an error, not as an entry without facts.
  ASSERT_TRUE(db.exec("INSERT INTO ops(id, kind, src, status, created_at, recycled_at, size) "
                      "VALUES(1, 'recycle', '/a', 'done', 1, 'noon', 42)"));
  auto facts = load_recycle_facts(db, 1);
  ASSERT_FALSE(facts);
  EXPECT_EQ(facts.error().kind, ErrorCode::Db);
  EXPECT_EQ(facts.error().message, messages::kDbRead);
}

}  // namespace
}  // namespace kelbo
