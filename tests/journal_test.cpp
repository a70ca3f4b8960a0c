/*
 * Tests the journal of file operations against a database: how an entry goes from pending to done
 * or failed, how it reads back as a struct and as JSON, and which folders a batch is recorded as
 * having created. The batch ids that group entries and the search for a free file name are tested
 * first, without a database. The journal tests share a fixture whose helper reads an entry back by
 * id, so most of them write through the journal functions, load the row and compare. Where log
 * output matters, a capture starts just before the call under test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "db/database.hpp"
#include "ops/journal.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(BatchId, FormatAndDistinctAcrossThreads) {
  constexpr int kPerThread = 2000;
  std::vector<std::string> first, second;
  // Each thread fills its own vector, so the only state the two can share is inside new_batch_id.
  // The vectors are read after both joins.
  std::thread a([&] { for (int i = 0; i < kPerThread; ++i) first.push_back(new_batch_id("move")); });
  std::thread b([&] { for (int i = 0; i < kPerThread; ++i) second.push_back(new_batch_id("recycle")); });
  a.join();
  b.join();
  std::set<std::string> counters;
  // The middle part of an id is compared as milliseconds, with a minute of slack. A time in
  // seconds would be about a thousand times too small and fail.
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch()).count() - 60'000;
  for (const auto* ids : {&first, &second}) {
    for (const auto& id : *ids) {
      // In "move-1714521600000-17" the dashes are at 4 and 18, so the time is the 13 characters
      // from 5 and the counter is what follows 18.
      auto dash1 = id.find('-');
      auto dash2 = id.rfind('-');
      ASSERT_NE(dash1, dash2) << id;
      EXPECT_GT(std::stoll(id.substr(dash1 + 1, dash2 - dash1 - 1)), before) << id;
      counters.insert(id.substr(dash2 + 1));
    }
  }
  EXPECT_EQ(first.front().substr(0, 5), "move-");
  EXPECT_EQ(second.front().substr(0, 8), "recycle-");
  // The set drops repeats, so a counter value handed out twice, even under two prefixes, would
  // leave fewer than 4000.
  EXPECT_EQ(counters.size(), 2u * kPerThread) << "every id has its own counter, whatever its prefix";
}

TEST(BatchId, FirstIdOfAProcessCountsFromZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, so the counter starts again
  // The child process reports through its exit code, 0 when both ids are as expected. The first id
  // is made in a statement of its own, so it takes 0 before the second takes 1.
  EXPECT_EXIT(
      {
        auto id = new_batch_id("kelbo");
        std::exit(id.starts_with("kelbo-") && id.ends_with("-0") && new_batch_id("kelbo").ends_with("-1") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FreeName, Sequence) {
  TempFolder tmp;
  EXPECT_EQ(free_name(tmp / "Report.docx"), tmp / "Report.docx");
  tmp.write("Report.docx");
  EXPECT_EQ(free_name(tmp / "Report.docx"), tmp / "Report (2).docx");
  tmp.write("Report (2).docx");
  fs::create_directory(tmp / "Report (3).docx");  // a folder is something there too
  EXPECT_EQ(free_name(tmp / "Report.docx"), tmp / "Report (4).docx");

  // The number goes before the last extension only. A leading dot starts no extension, and a
  // trailing dot counts as one, the same split as path::stem and path::extension make.
  const std::pair<const char*, const char*> names[] = {
      {"notes", "notes (2)"},
      {".profile", ".profile (2)"},
      {"archive.tar.gz", "archive.tar (2).gz"},
      {"ends.", "ends (2)."},
  };
  for (auto [name, free] : names) {
    tmp.write(name);
    EXPECT_EQ(free_name(tmp / name), tmp / free) << name;
  }

  // A link counts by what it points to.
  fs::create_symlink(tmp / "gone.pdf", tmp / "dangling.pdf");
  // gone.pdf was never made, so the name comes back unchanged although a link is there.
  EXPECT_EQ(free_name(tmp / "dangling.pdf"), tmp / "dangling.pdf");
  fs::create_symlink(tmp / "Report.docx", tmp / "link.docx");
  EXPECT_EQ(free_name(tmp / "link.docx"), tmp / "link (2).docx");
}

TEST(FreeName, AllNumbersTakenFallsBackToTheSeconds) {
  TempFolder tmp;
  tmp.write("plan.pdf");
  // Together with plan.pdf this takes every name up to 9999. A single gap would be returned
  // instead of the fallback.
  for (int n = 2; n <= 9999; ++n) tmp.write("plan (" + std::to_string(n) + ").pdf", "");
  auto before = now_seconds();
  // The name must be copied here: native() returns a reference into a temporary path that is gone
  // after this statement.
  auto name = free_name(tmp / "plan.pdf").filename().native();
  auto after = now_seconds();
  ASSERT_TRUE(name.starts_with("plan (") && name.ends_with(").pdf")) << name;
  // "plan (" is six characters long, and stoll stops at the closing bracket. The clock is read on
  // both sides of the call, so a second ticking over in between does no harm.
  auto seconds = std::stoll(name.substr(6));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

class Journal : public testing::MainDatabaseTest {
 protected:

  // Reads an entry that must exist. The result has two layers, an error outside and "no such
  // entry" inside; either one fails the test and yields an empty Op, so the caller's checks still
  // run. ASSERT macros cannot be used here, because they need a function returning void.
  Op load(std::int64_t id) {
    auto op = load_op(db, id);
    EXPECT_TRUE(op && *op);
    return op && *op ? **op : Op{};
  }
};

TEST_F(Journal, PendingThenDoneOrFailed) {
  auto before = now_seconds();
  auto moved = begin_op(db, OpKind::Move, "/h/Downloads/a.pdf", fs::path("/h/Documents/a.pdf"), false, "move-1-0");
  auto filed = begin_op(db, OpKind::AutoSort, "/h/Downloads/b.pdf", fs::path("/h/Documents/School Files/b.pdf"), true,
                        std::nullopt);
  auto folder = begin_op(db, OpKind::NewFolder, "/h/Documents/New", std::nullopt, false, std::nullopt);
  ASSERT_TRUE(moved && filed && folder);

  auto pending = load(*moved);
  EXPECT_EQ(pending.kind, "move");
  EXPECT_EQ(pending.status, "pending");
  EXPECT_EQ(pending.dst, "/h/Documents/a.pdf");
  EXPECT_EQ(pending.batch, "move-1-0");
  EXPECT_FALSE(pending.automatic);
  EXPECT_GE(pending.created_at, before);
  EXPECT_LE(pending.created_at, now_seconds());

  // Success carries the path really used, which replaces the planned target: a.pdf was aimed at, a
  // (2).pdf is stored.
  ASSERT_TRUE(finish_op(db, *moved, fs::path("/h/Documents/a (2).pdf")));
  // Only the error's text becomes the entry's message; the path given with it does not show up
  // there.
  ASSERT_TRUE(finish_op(db, *filed, std::unexpected(AppError(ErrorCode::InUse, "That file is open in another program.",
                                                             "/h/Downloads/b.pdf"))));
  ASSERT_TRUE(finish_op(db, *folder, std::unexpected(AppError(ErrorCode::AlreadyExists, "Taken."))));

  auto done = load(*moved);
  EXPECT_EQ(done.status, "done");
  EXPECT_EQ(done.dst, "/h/Documents/a (2).pdf");
  EXPECT_EQ(done.message, std::nullopt);
  auto failed = load(*filed);
  EXPECT_EQ(failed.kind, "autoSort");
  EXPECT_TRUE(failed.automatic);
  EXPECT_EQ(failed.status, "failed");
  EXPECT_EQ(failed.message, "That file is open in another program.");
  EXPECT_EQ(failed.dst, "/h/Documents/School Files/b.pdf") << "a failed entry keeps the target it aimed at";
  EXPECT_EQ(load(*folder).dst, std::nullopt);
}

TEST_F(Journal, JsonFormAndKindsAsStored) {
  // Inserted directly, not through begin_op, so that the id and time are fixed and the JSON can be
  // compared as a whole.
  ASSERT_TRUE(db.exec("INSERT INTO ops(id, kind, src, dst, status, automatic, created_at) "
                      "VALUES(7, 'copy', '/t/plan.docx', '/s/plan 2024-05-01.docx', 'done', 0, 1714521600)"));
  auto copy = load(7);
  EXPECT_EQ(dump_json(op_to_json(copy)),
            R"({"id":7,"kind":"copy","src":"/t/plan.docx","dst":"/s/plan 2024-05-01.docx","status":"done",)"
            R"("message":null,"automatic":false,"createdAt":1714521600,"batch":null,"stampLost":false,"waitingFor":null})");

  // A lone 0xE9 byte is valid in a Linux file name but is not valid UTF-8.
  auto id = begin_op(db, OpKind::Recycle, "/h/caf\xe9.txt", std::nullopt, false, "recycle-5-1");
  ASSERT_TRUE(id);
  ASSERT_TRUE(mark_stamp_lost(db, *id, "/h/caf\xe9.txt"));
  auto recycled = load(*id);
  EXPECT_EQ(recycled.src, "/h/caf\xe9.txt");  // the bytes of the name, so undo finds the file
  auto list = ops_to_json(std::vector<Op>{copy, recycled});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["kind"], "recycle");
  EXPECT_EQ(list[1]["stampLost"], true);
  EXPECT_EQ(list[1]["dst"], nullptr);
  EXPECT_EQ(list[1]["batch"], "recycle-5-1");
}

TEST_F(Journal, MissingEntryIsNoneAndBadRowIsAnError) {
  auto missing = load_op(db, 42);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);

  // SQLite keeps 'soon' as text even in an integer column, so the bad value is noticed only when
  // the row is read.
  ASSERT_TRUE(db.exec("INSERT INTO ops(id, kind, src, status, automatic, created_at) VALUES(1, 'move', 'a', 'done', 0, 1);"
                      "INSERT INTO ops(id, kind, src, status, automatic, created_at) VALUES(2, 'move', 'b', 'done', 0, 'soon')"));
  auto query = db.prepare(fmt::format("SELECT {} FROM ops ORDER BY id", kOpColumns));
  ASSERT_TRUE(query);
  // Row 1 is good, yet the one bad row fails the whole list; nothing is skipped silently.
  EXPECT_FALSE(collect_ops(*query)) << "a created_at that is not a number";
  auto bad = load_op(db, 2);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Kelbo could not read its list right now. Try again in a moment.");
}

// The info line names the kind of file, found despite the capital .XLSX, but neither its name nor
// its folder. Those appear at debug level alone.
TEST_F(Journal, StampLostIsLoggedByKindAndPathOnlyAtDebug) {
  auto id = begin_op(db, OpKind::Move, "/h/Downloads/Grades.XLSX", fs::path("/media/usb/Grades.XLSX"), false, std::nullopt);
  ASSERT_TRUE(id);
  testing::LogCapture log;
  ASSERT_TRUE(mark_stamp_lost(db, *id, "/media/usb/Grades.XLSX"));
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, spdlog::level::info);
  EXPECT_EQ(lines[0].target, "kelbo_lib::ops");
  EXPECT_EQ(lines[0].message, "moved an Excel file to a drive that cannot keep the web stamp; Windows will no longer "
                              "mark it as from the internet");
  EXPECT_EQ(lines[1].level, spdlog::level::debug);
  EXPECT_EQ(lines[1].message, "the file without its stamp is /media/usb/Grades.XLSX");
  EXPECT_TRUE(load(*id).stamp_lost);
}

TEST_F(Journal, BatchFoldersKeepOrderAndEachFolderOnce) {
  auto none = load_batch_folders(db, "move-1-0");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const fs::path first[] = {"/s/Grade 5/Math", "/s/Grade 5"};
  const fs::path second[] = {"/s/Grade 5", "/s/PDF/2024-05", "/s/PDF/2024-05", "/s/PDF"};
  // The first call stores Math and Grade 5. The second skips Grade 5, adds 2024-05 once and then
  // PDF; the empty third changes nothing. Inner folders stay ahead of their parents.
  save_batch_folders(db, "move-1-0", first);
  save_batch_folders(db, "move-1-0", second);
  save_batch_folders(db, "move-1-0", {});
  EXPECT_EQ(load_batch_folders(db, "move-1-0").value(),
            (std::vector<std::string>{"/s/Grade 5/Math", "/s/Grade 5", "/s/PDF/2024-05", "/s/PDF"}));
  EXPECT_EQ(get_setting(db, "batch_folders:move-1-0").value(),
            R"(["/s/Grade 5/Math","/s/Grade 5","/s/PDF/2024-05","/s/PDF"])");
  EXPECT_EQ(get_setting(db, "batch_folders:move-9-9").value(), std::nullopt) << "no folders, no key";
}

TEST_F(Journal, UnreadableBatchFoldersAreLoggedAndReplaced) {
  // Four ways to be unreadable: not an array, an element that is no string, text after the array,
  // and no JSON at all.
  const char* stored[] = {"{\"a\": 1}", "[\"/s/a\", 3]", "[\"/s/a\"] extra", "not json"};
  for (auto text : stored) {
    ASSERT_TRUE(set_setting(db, "batch_folders:b", text));
    // A new capture for each text, so that the count of one warning holds in every round.
    testing::LogCapture log;
    EXPECT_TRUE(load_batch_folders(db, "b").value().empty()) << text;
    auto warnings = log.messages("kelbo_lib::ops");
    ASSERT_EQ(warnings.size(), 1u) << text;
    EXPECT_TRUE(warnings[0].starts_with("batch b: the list of folders it created could not be read (")) << warnings[0];
  }
  const fs::path folders[] = {"/s/new"};
  // The setting still holds "not json" from the last round. Saving does not fail on it but starts
  // a new list.
  save_batch_folders(db, "b", folders);
  EXPECT_EQ(load_batch_folders(db, "b").value(), std::vector<std::string>{"/s/new"});
}

TEST_F(Journal, UnsavedBatchFoldersAreLogged) {
  // The trigger makes any insert into settings fail while the table stays readable.
  ASSERT_TRUE(db.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'full'); END"));
  testing::LogCapture log;
  const fs::path folders[] = {"/s/new"};
  save_batch_folders(db, "move-1-0", folders);
  // The warning carries the general message for a failed save, not the trigger's own text 'full'.
  EXPECT_EQ(log.messages("kelbo_lib::ops"),
            std::vector<std::string>{"batch move-1-0: the folders it created were not saved (Kelbo could not save "
                                     "that. Try again in a moment.); Undo all will leave them"});
}

}  // namespace
}  // namespace kelbo
