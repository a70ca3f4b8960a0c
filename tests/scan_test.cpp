/*
 * Runs the startup scan over real files in a temporary folder and checks the rows it leaves, the
 * progress it reports and the lines it logs. The scan indexes the newest files first in batches,
 * prunes rows under the root that the walk did not find, and merges the search index once enough
 * files were written. The database state lasts for a whole test, so rows can be planted before a
 * scan, and a second scan meets what the first one left. The closing tests call the merge and the
 * full database check directly.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "db/database.hpp"
#include "index/file_hit.hpp"
#include "index/index_rows.hpp"
#include "support/index_state.hpp"
#include "support/log_capture.hpp"
#include "worker/scan.hpp"

namespace kelbo {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in kelbo itself and not
// in the unnamed namespace below. Without it a failed comparison of progress lists would be hard
// to read.
void PrintTo(const IndexStatus& s, std::ostream* out) {
  *out << "{" << s.scanning << ", " << s.scanned << ", " << s.total << ", " << s.files << "}";
}

namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

// Drops, for the calling thread only, the capabilities that let root read any folder, so that
// a folder without permissions cannot be listed even when the tests run as root.
class WithoutReadOverride {
 public:
  // Version 3 of the capability call splits the set into two 32-bit words, hence the arrays of
  // two; both bits cleared here lie in the first. Only the effective set is reduced. The permitted
  // set keeps the capabilities, which is what lets the destructor raise them again.
  WithoutReadOverride() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, reduced);
  }
  ~WithoutReadOverride() { syscall(SYS_capset, &header_, saved_); }

 private:
  // Process id 0 means the calling thread, so the folder has to be listed on the thread that made
  // this object.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

class StartupScan : public testing::IndexStateTest {
 protected:
  // Files numbered from 0, each a second older than the one before.
  void write_files(int count, const std::string& folder = "") {
    for (int i = 0; i < count; ++i) {
      auto file = tmp.write("Documents/" + folder + "file " + std::to_string(i) + ".txt", "lesson " + std::to_string(i));
      // File 0 is set to ten seconds old and file 59 to sixty-nine, so the order by age does not
      // hang on how fast the files were created.
      fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(i + 10));
    }
  }

  // Runs the scan, noting the progress each time the page is told.
  std::vector<IndexStatus> scan() {
    std::vector<IndexStatus> told;
    // The status is read inside the callback, so each entry shows the state at that moment.
    // figures holds only the latest scan's numbers.
    figures = startup_scan([&] { told.push_back(read_index_status(*state)); }, *state);
    return told;
  }

  // Writes a row straight into the index without touching the disk, which lets a test plant rows
  // for files that do not exist. A failed ASSERT here leaves only this helper, and the test goes
  // on.
  void index_row(const fs::path& path) {
    FileFacts facts{path, 1, 100, 100, true};
    auto db = lock_db(*state);
    ASSERT_TRUE(index_write(*db, facts, indexed_state(*db, facts).value(), std::nullopt));
  }

  ScanFigures figures;
};

// A batch may hand more than 25 files (a later start looks at up to 500 unchanged files at once).
TEST(RefreshPoints, EveryTwoHundredFilesAndAtTheEnd) {
  // Each row is the count before the batch, the count after it, the total and the answer. A batch
  // refreshes when it reaches or passes a multiple of 200, or ends the list: 199 to 224 passes
  // 200, while 200 to 225 starts on it and does not count it again. A batch from 100 to 600 passes
  // several multiples and is still one refresh.
  const std::tuple<std::size_t, std::size_t, std::size_t, bool> cases[] = {
      {0, 25, 30, false},    {25, 30, 30, true},     {150, 175, 400, false}, {175, 200, 400, true},
      {199, 224, 400, true}, {200, 225, 400, false}, {375, 400, 400, true},  {0, 410, 410, true},
      {0, 0, 0, true},       {100, 600, 2000, true}, {0, 199, 2000, false},  {200, 399, 2000, false},
  };
  for (auto [before, handed, total, refresh] : cases)
    EXPECT_EQ(is_refresh_point(before, handed, total), refresh) << before << " to " << handed;
}

TEST_F(StartupScan, ThirtyFilesTellThePageAfterTheLastBatchAndAtTheEnd) {
  write_files(30);
  EXPECT_EQ(read_index_status(*state), (IndexStatus{false, 0, 0, 0})) << "before the scan";
  auto told = scan();
  // Thirty files never reach 200, so the first report comes from the end of the list and the
  // second from the end of the scan.
  EXPECT_EQ(told, (std::vector<IndexStatus>{{true, 30, 30, 30}, {false, 30, 30, 30}}));
  EXPECT_EQ(stored_content(root / "file 29.txt"), "lesson 29");
  EXPECT_EQ(figures.written, 30u);
}

TEST_F(StartupScan, FourHundredFilesTellThePageEveryTwoHundred) {
  write_files(400);
  auto told = scan();
  // The last batch ends both on a multiple of 200 and at the total, yet gives one report, not two.
  EXPECT_EQ(told, (std::vector<IndexStatus>{{true, 200, 400, 200}, {true, 400, 400, 400}, {false, 400, 400, 400}}));
}

TEST_F(StartupScan, TheNewestFilesAreIndexedFirst) {
  write_files(60);
  scan();
  // Row ids follow the order of writing: file 0 is the newest.
  EXPECT_EQ(number("SELECT id FROM files WHERE name = 'file 0.txt'"), 1);
  EXPECT_EQ(number("SELECT id FROM files WHERE name = 'file 59.txt'"), 60);
}

TEST_F(StartupScan, NoFilesFoundPrunesEverythingUnderTheRootsAndTellsThePageOnce) {
  index_row(root / "gone.docx");
  index_row(root / "Unit 1" / "gone too.pdf");
  index_row("/elsewhere/not under a root.docx");
  LogCapture log;
  auto told = scan();
  // With no files there is no batch to report, so only the closing call remains. The one file it
  // counts is the row outside the root, which pruning must leave alone.
  EXPECT_EQ(told, (std::vector<IndexStatus>{{false, 0, 0, 1}}));
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{"/elsewhere/not under a root.docx"});
  auto lines = log.messages("kelbo_lib::worker");
  EXPECT_NE(std::ranges::find(lines, "pruned 2 rows under " + root.string() + " (gone, or in skipped folders)"),
            lines.end());
  EXPECT_NE(std::ranges::find(lines, "search index: 0 files written this scan, no merge needed"), lines.end());
  EXPECT_NE(std::ranges::find(lines, "initial scan done: 1 files"), lines.end());
}

TEST_F(StartupScan, PruneRemovesVanishedFilesFilesInSkippedFoldersAndOtherLetterCase) {
  auto kept = tmp.write("Documents/plan.txt", "kept");
  tmp.write("Documents/site/node_modules/lib.txt", "skipped");
  // This file does exist on disk, so its row can go only because the walk skips the folder.
  index_row(root / "site/node_modules/lib.txt");
  // Differs from the real plan.txt only in its capital letter. Paths are compared exactly, so this
  // row counts as a file that is gone.
  index_row(root / "Plan.txt");
  index_row(root / "vanished.txt");
  index_row(root.string() + "2/sibling folder.txt");  // shares the root's text, not its folder
  scan();
  EXPECT_EQ(indexed_paths(), (std::vector<std::string>{root.string() + "/plan.txt", root.string() + "2/sibling folder.txt"}));
}

TEST_F(StartupScan, PruneReachesEveryRowUnderARootOfManySlices) {
  write_files(3);
  // Rows of vanished files on both sides of the walked ones, in path order, over three slices.
  run("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
      "INSERT INTO files(path, parent, name, ext, kind, size, modified, group_key) "
      "SELECT '" + root.string() + "/' || (CASE WHEN i % 2 = 0 THEN 'a' ELSE 'z' END) || printf('%05d.txt', i), '" +
      root.string() + "', 'x.txt', 'txt', 'text', 1, 1, 'x' FROM n");
  scan();
  // The planted names start with a or z and so sort before and after "file", 1250 rows on each
  // side. A prune that stopped at the walked files, or after one slice, would leave some behind.
  EXPECT_EQ(indexed_paths(), (std::vector<std::string>{root.string() + "/file 0.txt", root.string() + "/file 1.txt",
                                                        root.string() + "/file 2.txt"}));
}

// An unreadable root looks like an empty one, and pruning on that basis would drop the rows of
// files that are still there.
TEST_F(StartupScan, ARootThatCannotBeListedKeepsItsRows) {
  write_files(3);
  scan();
  ASSERT_EQ(indexed_paths().size(), 3u);
  fs::permissions(root, fs::perms::none);
  LogCapture log;
  {
    WithoutReadOverride unprivileged;
    scan();
  }
  // Given back so that the temporary folder can be cleared away afterwards.
  fs::permissions(root, fs::perms::owner_all);
  EXPECT_EQ(indexed_paths().size(), 3u);
  auto lines = log.messages("kelbo_lib::worker");
  EXPECT_NE(std::ranges::find(lines, "prune " + root.string() + ": the folder could not be read, so its rows stay as they are"),
            lines.end());
}

TEST_F(StartupScan, ProgramsWithoutAProgramExtensionReadBackAsPrograms) {
  std::ifstream compiled("/bin/true", std::ios::binary);
  const std::string elf{std::istreambuf_iterator<char>(compiled), std::istreambuf_iterator<char>()};
  const std::pair<const char*, std::string> files[] = {
      {"Documents/setup-tool", elf}, {"Documents/install", "#!/bin/sh\n"}, {"Documents/notes.txt", "#!/bin/sh\n"}};
  // All three files are made executable and two hold the same script text, so notes.txt can be
  // turned down only for its extension.
  for (const auto& [name, bytes] : files)
    fs::permissions(tmp.write(name, bytes), static_cast<fs::perms>(0755), fs::perm_options::replace);
  const std::map<std::string, bool> expected = {{"setup-tool", true}, {"install", true}, {"notes.txt", false}};
  auto programs = [&] {
    auto db = lock_db(*state);
    auto query = db->prepare(fmt::format("SELECT {} {}", kFileHitColumns, kFileHitJoin));
    EXPECT_TRUE(query);
    std::map<std::string, bool> found;
    const auto hits = collect_file_hits(*query).value();
    for (const auto& hit : hits) found[hit.name] = hit.program;
    return found;
  };

  scan();
  EXPECT_EQ(programs(), expected);

  // Rows from before the fact was kept read 0; the next start's scan writes the programs' rows again.
  run("UPDATE files SET program = 0");
  scan();
  // None of the files changed on disk, but the two programs' rows now disagree with what the scan
  // finds. The 0 for notes.txt is right, so its row is not written again.
  EXPECT_EQ(figures.written, 2u);
  EXPECT_EQ(programs(), expected);
}

TEST_F(StartupScan, TheMergeRunsOnlyAfterFiveHundredWrittenFiles) {
  for (auto [files, merged] : {std::pair{499, false}, std::pair{500, true}}) {
    SCOPED_TRACE(files);
    // The second round's scan prunes the 499 rows of the first, which is why the count at the end
    // is 500 and not 999. The folder named after the count gives each file a new path, so all of
    // them are written.
    fs::remove_all(root);
    write_files(files, std::to_string(files) + "/");
    LogCapture log;
    scan();
    bool merge_line = false;
    for (auto& line : log.messages("kelbo_lib::worker")) merge_line |= line.starts_with("search index merged in ");
    EXPECT_EQ(merge_line, merged);
    EXPECT_EQ(log.contains("search index: 499 files written this scan, no merge needed"), !merged);
    EXPECT_EQ(number("SELECT COUNT(*) FROM files"), files);
  }
}

TEST_F(StartupScan, TheScanCheckpointsTheDatabaseLogItselfAndGivesTheAutomaticCheckpointBack) {
  // Eight batches of text, each several times the log threshold set here. Unchecked, the log would
  // hold every page the scan wrote, well more than the database file's size.
  run("PRAGMA wal_autocheckpoint = 20");
  for (int i = 0; i < 200; ++i) {
    std::string text;
    // Each word holds its file's number, making 200,000 different words in all, so the search
    // index grows large enough to fill the log.
    for (int word = 0; word < 1000; ++word) text += "w" + std::to_string(i) + "x" + std::to_string(word) + " ";
    tmp.write("Documents/text " + std::to_string(i) + ".txt", text);
  }
  scan();
  ASSERT_EQ(figures.written, 200u);
  EXPECT_GT(figures.checkpoints.count(), 0);
  // SQLite normally reuses the log from its start after a checkpoint instead of shrinking it, so
  // the size of the file shows the longest the log has been.
  const auto log_bytes = fs::file_size(tmp / "data" / (std::string(kDatabaseFileName) + "-wal"));
  const auto database_bytes = fs::file_size(tmp / "data" / kDatabaseFileName);
  EXPECT_LT(log_bytes, database_bytes) << "the log holds a batch or two, not the whole scan";
  // The scan has to put back the value it found, which is 20 here, and not SQLite's default.
  EXPECT_EQ(number("PRAGMA wal_autocheckpoint"), 20);
}

TEST_F(StartupScan, AMergeWithNothingToDoStopsAfterItsFirstStep) {
  LogCapture log;
  merge_search_index(*state);
  auto lines = log.messages("kelbo_lib::worker");
  ASSERT_EQ(lines.size(), 1u);
  // It takes one step to learn that there is nothing to merge, so the count is 1 and not 0.
  EXPECT_TRUE(lines[0].starts_with("search index merged in 1 steps, ")) << lines[0];
}

TEST_F(StartupScan, AHealthyDatabasePassesTheFullCheck) {
  LogCapture log;
  full_check(*state);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"database: the full check passed"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM settings WHERE key = 'db_check_failed'"), 0);
}

TEST_F(StartupScan, DamageFoundByTheFullCheckIsRecordedForTheNextStart) {
  // NULLs are stored while the column allows them, then the schema text is rewritten to forbid
  // them, so the integrity check finds two bad rows. The old mark of 5 is there to show that a new
  // finding replaces it.
  run("INSERT INTO settings(key, value) VALUES('db_check_failed', '5');"
      "CREATE TABLE junk(a); INSERT INTO junk VALUES (NULL), (NULL), (1);"
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_master SET sql = 'CREATE TABLE junk(a NOT NULL)' WHERE name = 'junk';"
      "PRAGMA writable_schema = OFF;");
  LogCapture log;
  auto before = std::chrono::system_clock::now();
  full_check(*state);

  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].target, "kelbo_lib::db");
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_EQ(lines[0].message, "database: integrity check: NULL value in junk.a") << "only the first problem";
  EXPECT_EQ(lines[1].level, spdlog::level::err);
  EXPECT_EQ(lines[1].message, "database: the full check found damage; the next start rebuilds the index");
  auto recorded = number("SELECT CAST(value AS INTEGER) FROM settings WHERE key = 'db_check_failed'");
  // The mark is a time in seconds. The start time is cut to whole seconds too, so a mark made
  // within the same second passes, while the old 5 would fail.
  EXPECT_GE(recorded, std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
}

TEST_F(StartupScan, AFullCheckThatCannotRunRecordsNothing) {
  // On Linux an open connection keeps its file through a rename, so the settings can still be
  // queried below, while opening the old path finds no file.
  fs::rename(tmp / "data" / kDatabaseFileName, tmp / "data" / "moved.sqlite");
  LogCapture log;
  full_check(*state);
  EXPECT_TRUE(log.contains("database: the full check could not run: Kelbo could not read its list right now. Try "
                           "again in a moment."));
  // A check that could not run proves no damage, so it must leave no mark that would make the next
  // start rebuild the index.
  EXPECT_EQ(number("SELECT COUNT(*) FROM settings WHERE key = 'db_check_failed'"), 0);
}

}  // namespace
}  // namespace kelbo
