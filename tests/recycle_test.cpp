// recycle_files as the page calls it, with the test process's own trash: the journal entries, the
// batch, the facts kept for an undo, the index rows, and the check that each file arrived.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "commands/dispatcher.hpp"
#include "error/messages.hpp"
#include "index/file_facts.hpp"
#include "index/index_rows.hpp"
#include "ops/journal.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/data_home.hpp"
#include "support/file_systems.hpp"
#include "support/log_capture.hpp"
#include "support/recycle_bin_probe.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Members are built in the order they stand and destroyed in reverse. `desktop` is made from
// `temp`, so `temp` comes first, and `context` holds plain pointers to `bin` and `pool`, so it
// stands after both and goes before them.
struct RecycleTest : ::testing::Test {
  testing::TempFolder temp;
  // A file that was sent turns up in the `files` folder below this one, under its own name as long
  // as nothing there has that name already.
  fs::path trash = testing::empty_test_trash();
  fs::path desktop = temp / "Desktop";
  testing::RecycleBinProbe bin;
  ThreadPool pool{"test-pool", 2};
  commands::CommandContext context;
  std::shared_ptr<AppState> state;

  void SetUp() override { use_roots({desktop.string()}); }

  // Makes a new state over the same data folder and points the context at it. Tests call it again
  // after SetUp to bring in another root; `desktop` stays a root each time, so files on it can
  // still be sent next to those on the new one.
  void use_roots(std::vector<std::string> extra) {
    for (const auto& root : extra) fs::create_directories(root);
    Roots roots;
    roots.desktop = desktop.string();
    roots.extra = std::move(extra);
    state = testing::make_app_state(temp / "data", roots);
    context.pool = &pool;
    // The context has a shared pointer of its own. Left unchanged, it would keep the commands on
    // the earlier state and its roots while the helpers here look at the new one.
    context.state = state;
    context.recycle_bin = &bin;
  }

  // The path is relative to `temp`, not to the desktop. The database lock lasts until the return,
  // so it is free again before the test calls a command.
  fs::path indexed_file(const std::string& relative, const std::string& text = "x") {
    auto file = temp.write(relative, text);
    auto db = lock_db(*state);
    EXPECT_TRUE(index_write(*db, *read_file_facts(file), IndexedRow{IndexedState::New, 0}, std::nullopt));
    return file;
  }

  // Gives 1 for a path that indexed_file wrote and 0 once its row is gone. Only the exact path
  // counts, not files below a folder.
  std::int64_t rows_for(const fs::path& path) {
    auto db = lock_db(*state);
    auto query = db->prepare("SELECT COUNT(*) FROM files WHERE path = ?1");
    EXPECT_TRUE(query->bind(1, path.string()));
    EXPECT_TRUE(query->step());
    return *query->integer(0);
  }

  // size and recycled_at of an entry, NULL as -1.
  std::pair<std::int64_t, std::int64_t> trip_facts(std::int64_t id) {
    auto db = lock_db(*state);
    // -1 can stand for NULL because no test here expects a negative size or time. An entry without
    // facts therefore reads as (-1, -1).
    auto query = db->prepare("SELECT IFNULL(size, -1), IFNULL(recycled_at, -1) FROM ops WHERE id = ?1");
    EXPECT_TRUE(query->bind(1, id));
    EXPECT_TRUE(query->step());
    return {*query->integer(0), *query->integer(1)};
  }

  // Goes through the command by name with JSON arguments, so argument parsing and the shape of the
  // answer are tested along with the work itself.
  commands::Answer recycle(const std::vector<std::string>& paths) {
    return testing::call_command(context, "recycle_files", {{"paths", paths}});
  }

  // Sends the one file, whose send fails: its entry fails with `sentence`, and the file keeps its
  // place and its index rows.
  void expect_kept(const fs::path& file, const char* sentence) {
    // The file has to come from indexed_file, or the row count at the end could not be 1. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    auto answer = recycle({file.string()});
    // The command as a whole succeeds although the send failed: the failure belongs to the entry,
    // so that one file cannot spoil the answer for others.
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    ASSERT_EQ(answer.value["entries"].size(), 1u);
    EXPECT_EQ(answer.value["entries"][0]["status"], "failed");
    EXPECT_EQ(answer.value["entries"][0]["message"], sentence);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(rows_for(file), 1);
  }
};

TEST_F(RecycleTest, OneFileGoesToTheRecycleBinWithItsFactsAndLeavesTheIndex) {
  auto file = indexed_file("Desktop/plan.docx", "five!");
  // Taken before the command, so that the recorded time can be held between two readings of the
  // clock. The bounds allow equality, since all of it may happen within one second.
  auto before = unix_now();
  auto answer = recycle({file.string()});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value["entries"].size(), 1u);
  const auto& op = answer.value["entries"][0];
  EXPECT_EQ(op["kind"], "recycle");
  EXPECT_EQ(op["status"], "done");
  EXPECT_EQ(op["src"], file.string());
  // A recycle entry names the original path as both source and destination; where the file lies
  // inside the trash is not what `dst` tells.
  EXPECT_EQ(op["dst"], file.string());
  // One file alone gets no batch. The batch id appears when a single call sends several, as in the
  // next test.
  EXPECT_TRUE(op["batch"].is_null());
  EXPECT_FALSE(op["automatic"].get<bool>());

  auto [size, recycled_at] = trip_facts(op["id"]);
  // "five!" is five bytes long.
  EXPECT_EQ(size, 5);
  EXPECT_GE(recycled_at, before);
  EXPECT_LE(recycled_at, unix_now());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(trash / "files/plan.docx"));
  EXPECT_EQ(rows_for(file), 0);
}

TEST_F(RecycleTest, SeveralFilesShareOneBatchAndEveryFileGoneMeanwhileIsNamed) {
  // Two of five are gone: no entry of theirs, but the answer names each with the sentence a move
  // of a gone file gives. A path named again after its file went is passed over.
  auto a = temp.write("Desktop/a.txt");
  auto b = temp.write("Desktop/b.txt");
  // Five paths come to two entries, two failures and one passed over: the second mention of a.txt
  // appears in neither list, since the call itself had already sent it.
  auto answer = recycle({a.string(), (desktop / "gone.txt").string(), b.string(), (desktop / "also gone.pdf").string(),
                         a.string()});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value["entries"].size(), 2u);
  EXPECT_EQ(answer.value["entries"][0]["src"], a.string());
  EXPECT_EQ(answer.value["entries"][1]["src"], b.string());
  auto batch = answer.value["entries"][0]["batch"].get<std::string>();
  EXPECT_TRUE(batch.starts_with("recycle-")) << batch;
  EXPECT_EQ(answer.value["entries"][1]["batch"], batch);
  // Failures stand in the order the paths were given, each with the file name alone and not its
  // full path.
  EXPECT_EQ(answer.value["failed"], Json({{{"name", "gone.txt"}, {"message", messages::kFileNotFound}},
                                          {{"name", "also gone.pdf"}, {"message", messages::kFileNotFound}}}));
  // The arrival check lists the Recycle Bin once for the whole batch, not once for each file.
  EXPECT_EQ(bin.lists, 1);
}

TEST_F(RecycleTest, AnEmptyListWritesNothingAndListsNothing) {
  auto answer = recycle({});
  // Comparing the text pins both fields as empty arrays; a null or a missing field would fail
  // here. No file went, so there is no arrival to check and the bin is not listed.
  EXPECT_EQ(answer.envelope().dump(), R"({"ok":true,"value":{"entries":[],"failed":[]}})");
  EXPECT_EQ(bin.lists, 0);
}

TEST_F(RecycleTest, APathThatFailsBeforeItsEntryIsReportedAndTheOthersStillGo) {
  // One path lies outside the roots, and the journal refuses the entry of another: the answer
  // tells those two apart from the files that went, and nothing stops the rest.
  auto first = temp.write("Desktop/first.txt");
  auto outside = temp.write("Elsewhere/second.txt");
  auto unjournalled = temp.write("Desktop/third.txt");
  auto last = temp.write("Desktop/fourth.txt");
  {
    // The inner block gives the lock back before recycle runs, as the command has to write to the
    // same database.
    auto db = lock_db(*state);
    // ABORT undoes just the refused insert. The entries for first.txt and fourth.txt are still
    // written, which lets the test see that the loop carries on after a journal error.
    ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON ops WHEN new.src LIKE '%third.txt' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  auto answer = recycle({first.string(), outside.string(), unjournalled.string(), last.string()});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto& entries = answer.value["entries"];
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["src"], first.string());
  EXPECT_EQ(entries[1]["src"], last.string());
  EXPECT_EQ(entries[0]["status"], "done");
  EXPECT_EQ(entries[1]["status"], "done");
  EXPECT_EQ(answer.value["failed"], Json({{{"name", "second.txt"}, {"message", messages::kOutsideRoots}},
                                          {{"name", "third.txt"}, {"message", messages::kDbWrite}}}));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(unjournalled)) << "a file is never sent without its entry";
  EXPECT_FALSE(fs::exists(last));
  // The probe's own record shows that neither failed path was ever handed over, which the files
  // still being there could not fully prove.
  EXPECT_EQ(bin.sent, (std::vector<std::string>{first.string(), last.string()}));
}

TEST_F(RecycleTest, AFailedSendFailsItsEntryAndKeepsTheFileAndItsRows) {
  auto kept = indexed_file("Desktop/kept.xlsx");
  auto sent = temp.write("Desktop/sent.txt");
  bin.send_failure = platform::TrashFailure{platform::TrashFailureCause::Busy, "Device or resource busy"};
  auto answer = recycle({kept.string()});
  // The failure set on the probe has to be cleared before the second call, which shows that a
  // failed send leaves nothing behind to hinder the next.
  bin.send_failure.reset();
  auto second = recycle({sent.string()});
  ASSERT_TRUE(answer.ok && second.ok);
  EXPECT_EQ(answer.value["entries"][0]["status"], "failed");
  EXPECT_EQ(answer.value["entries"][0]["message"], messages::kFileInUse);
  // Without a size and a time the entry has no facts, so load_recycle_facts finds nothing in it
  // that an undo could use.
  EXPECT_EQ(trip_facts(answer.value["entries"][0]["id"]), (std::pair<std::int64_t, std::int64_t>(-1, -1)));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_EQ(rows_for(kept), 1);
  EXPECT_EQ(second.value["entries"][0]["status"], "done");
}

TEST_F(RecycleTest, AFileThatCannotBeChangedSaysSoAsAMoveOfItDoes) {
  // Immutable for root, a folder without write permission for anyone else: waiting does not help,
  // so the entry says what does, in the words a move of the same file uses.
  auto held = indexed_file("Desktop/Held/marks.xlsx");
  // The file is written and indexed before the folder is locked, since nothing could be created in
  // it afterwards. The lock has to last through both the recycle and the move.
  testing::LockedFolder locked(held.parent_path());
  if (!locked.ready()) GTEST_SKIP() << locked.why_not();

  expect_kept(held, messages::kPermissionDenied);
  // A recycle reports this failure in its entry, a move in the `failed` list; the sentence is the
  // same in both.
  auto moved = testing::call_command(context, "move_files", {{"paths", {held.string()}}, {"destination", desktop.string()}});
  ASSERT_TRUE(moved.ok) << moved.value.dump();
  EXPECT_EQ(moved.value["failed"], Json({{{"name", "marks.xlsx"}, {"message", messages::kPermissionDenied}}}));
}

TEST_F(RecycleTest, AFileOnARamDiskIsRefusedAndTheOthersGo) {
  struct statfs shm {};
  if (::statfs("/dev/shm", &shm) != 0 || shm.f_type != 0x01021994 /* TMPFS_MAGIC */)
    GTEST_SKIP() << "no tmpfs at /dev/shm on this machine";
  // The process id in the name keeps test runs at the same time out of each other's folder.
  auto ram_root = fs::path("/dev/shm") / ("kelbo-recycle-test-" + std::to_string(::getpid()));
  use_roots({ram_root.string()});
  auto on_ram = ram_root / "notes.txt";
  std::ofstream(on_ram) << "x";
  auto on_disk = temp.write("Desktop/plan.docx");

  auto answer = recycle({on_disk.string(), on_ram.string()});
  // The folder lies outside `temp`, so the test removes it itself, and does so before the first
  // ASSERT, which would return early and leave it behind.
  fs::remove_all(ram_root);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  ASSERT_EQ(answer.value["entries"].size(), 2u);
  EXPECT_EQ(answer.value["entries"][0]["status"], "done");
  // The refusal comes after the entry was made, so the file has a failed entry. A path outside the
  // roots, by contrast, gets no entry and appears in `failed`.
  EXPECT_EQ(answer.value["entries"][1]["status"], "failed");
  EXPECT_EQ(answer.value["entries"][1]["message"], messages::kNoRecycleBin);
  EXPECT_EQ(bin.sent, std::vector<std::string>{on_disk.string()});  // the refused one is never sent
}

TEST_F(RecycleTest, AFixedDriveWhereNoTrashFolderCanBeMadeSaysSoAndKeepsTheFile) {
  // A second disk of the computer's own: GIO wants a trash folder at its top, ".Trash-<uid>",
  // and a file of that name stands there, so none can be made. Trying again cannot help.
  testing::LoopMount disk(temp / "Data disk", testing::LoopMount::Kind::Ext4);
  if (!disk.ready()) GTEST_SKIP() << disk.why_not();
  // The blocking file has to stand on the mounted disk before the send, under the name with this
  // user's id, or GIO could make its folder there.
  std::ofstream(disk.path() / (".Trash-" + std::to_string(::getuid()))) << "not a folder";
  use_roots({disk.path().string()});
  // indexed_file wants a path relative to `temp`, and the disk is mounted inside it, so this comes
  // to "Data disk/old notes.docx".
  auto file = indexed_file(fs::relative(disk.path() / "old notes.docx", temp.path()).string());

  expect_kept(file, messages::kNoTrashOnDrive);
}

TEST_F(RecycleTest, AFileMissingFromTheRecycleBinAfterwardsWasRemovedOutright) {
  auto file = indexed_file("Desktop/big.mp4");
  // The send still succeeds, but the listing afterwards is empty. The file is then neither at its
  // place nor in the bin, which is how an outright removal looks.
  bin.list_nothing = true;
  testing::LogCapture log;
  auto answer = recycle({file.string()});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value["entries"][0]["status"], "failed");
  EXPECT_EQ(answer.value["entries"][0]["message"], messages::kRemovedNotRecycled);
  EXPECT_EQ(trip_facts(answer.value["entries"][0]["id"]), (std::pair<std::int64_t, std::int64_t>(-1, -1)));
  // The entry failed, yet the row goes, unlike in expect_kept: the index follows the disk, where
  // the file no longer exists.
  EXPECT_EQ(rows_for(file), 0);
  EXPECT_TRUE(log.contains("recycle: Windows removed a video without putting it in the Recycle Bin"));
  EXPECT_TRUE(log.contains("recycle: the file was " + file.string()));
}

TEST_F(RecycleTest, AFileThatMayLieInATrashFolderThatCannotBeReadStaysDone) {
  auto file = temp.write("Desktop/plan.docx");
  bin.list_nothing = true;
  const fs::path home_trash = testing::test_data_home() / "Trash";
  // Each item gives a trash folder, the top folder it serves and the reason it could not be read.
  // The sent file could lie in the home trash but not in that of the other drive, and the first
  // doubt is enough to keep the entry done.
  bin.also_unreadable = {{"/mnt/gone drive/.Trash-1000", "/mnt/gone drive", "Transport endpoint is not connected"},
                         {home_trash, testing::test_data_home(), "Too many levels of symbolic links"}};
  testing::LogCapture log;
  auto answer = recycle({file.string()});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["entries"][0]["status"], "done");
  // The size stays recorded, so the entry can still be undone if the file does turn up.
  EXPECT_NE(trip_facts(answer.value["entries"][0]["id"]).first, -1);
  // Exactly one line is expected: the trash of the unrelated drive has no bearing on this file and
  // is not mentioned.
  EXPECT_EQ(log.messages("kelbo_lib::ops"),
            std::vector<std::string>{"recycle: the Recycle Bin could not be listed (" + home_trash.string() +
                                     ": Too many levels of symbolic links)"});
}

TEST_F(RecycleTest, ATrashFolderOfAnotherDriveThatCannotBeReadDoesNotHideARemoval) {
  auto file = temp.write("Desktop/big.mp4");
  bin.list_nothing = true;
  // With the home trash readable and empty, nothing is left in doubt: the file cannot have gone to
  // a drive it was not on, so the entry fails.
  bin.also_unreadable = {{"/mnt/gone drive/.Trash-1000", "/mnt/gone drive", "Transport endpoint is not connected"}};
  auto answer = recycle({file.string()});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["entries"][0]["status"], "failed");
  EXPECT_EQ(answer.value["entries"][0]["message"], messages::kRemovedNotRecycled);
}

TEST_F(RecycleTest, PathsMustBeAListOfTexts) {
  // The three cases are no `paths` at all, one text in place of a list, and a list that holds a
  // number.
  for (const auto& args : {Json::object(), Json{{"paths", "/a"}}, Json{{"paths", {1}}}}) {
    auto answer = testing::call_command(context, "recycle_files", args);
    EXPECT_FALSE(answer.ok);
    // Wrong arguments are answered with a bare text, not with the object of code and message that
    // a refused operation gives.
    EXPECT_TRUE(answer.value.is_string()) << answer.value.dump();
  }
}

}  // namespace
}  // namespace kelbo
