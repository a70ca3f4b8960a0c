// Moving files into folders through the journal: one file, and the two move commands.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "ops/moves.hpp"
#include "ops/transfer.hpp"
#include "support/file_systems.hpp"
#include "support/log_capture.hpp"
#include "support/ops_fixture.hpp"
#include "support/scoped_env.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Calls move_one directly, without the command layer, so a test sees the returned path or the
// error with its kind and path.
class MoveOne : public testing::OpsTest {
 protected:
  // The defaults give a plain move without a batch. Tests about batches or automatic filing pass
  // those two arguments themselves.
  Result<fs::path> move(const fs::path& file, const fs::path& folder, const std::optional<std::string>& batch = {},
                        OpKind kind = OpKind::Move) {
    return move_one(*state, file.string(), folder.string(), kind, batch);
  }

  // Reads back the folders that moves in this batch recorded as made by them. The list is empty
  // for a batch that recorded none.
  std::vector<std::string> batch_folders(const std::string& batch) {
    auto db = lock_db(*state);
    return load_batch_folders(*db, batch).value();
  }
};

TEST_F(MoveOne, TheFileItsRowsAndItsPinFollowTheJournal) {
  auto file = tmp.write("Downloads/Quarter 1 Grades.xlsx", "grades");
  // The id is kept because the row has to follow the file: the query after the move expects this
  // same id beside the new path.
  auto id = index(file);
  run("INSERT INTO pins(path, created_at) VALUES('" + file.string() + "', 1)");

  auto moved = move(file, documents / "Grades");
  ASSERT_TRUE(moved) << moved.error().message;
  const auto final_path = documents / "Grades/Quarter 1 Grades.xlsx";
  EXPECT_EQ(*moved, final_path);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(final_path));

  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, "move");
  EXPECT_EQ(ops[0].status, "done");
  EXPECT_EQ(ops[0].src, file.string());
  EXPECT_EQ(ops[0].dst, final_path.string());
  EXPECT_FALSE(ops[0].automatic);
  // A move called without a batch stores no value here, which is different from an empty id.
  EXPECT_EQ(ops[0].batch, std::nullopt);
  EXPECT_FALSE(ops[0].stamp_lost);
  EXPECT_EQ(texts("SELECT id || ' ' || path FROM files"),
            std::vector<std::string>{std::to_string(id) + " " + final_path.string()});
  EXPECT_EQ(texts("SELECT path FROM pins"), std::vector<std::string>{final_path.string()});
}

TEST_F(MoveOne, AFileAlreadyThereIsLeftAlone) {
  auto file = tmp.write("Documents/plan.docx");
  // The trailing slash must not make the folder look different from the file's own parent. If it
  // did, the file would find its own name taken and be renamed to a numbered one.
  auto moved = move(file, documents.string() + "/");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, file);
  EXPECT_TRUE(journal().empty());
}

TEST_F(MoveOne, ATakenNameGetsTheFirstFreeNumber) {
  auto file = tmp.write("Downloads/plan.docx", "new");
  // The plain name and number 2 are both taken, so the file gets number 3. Nothing holds "plan
  // (1).docx" either, and it is not chosen: numbering starts at 2.
  tmp.write("Documents/plan.docx", "old");
  tmp.write("Documents/plan (2).docx", "older");
  auto moved = move(file, documents);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, documents / "plan (3).docx");
  EXPECT_EQ(journal().at(0).dst, (documents / "plan (3).docx").string());
}

TEST_F(MoveOne, TheFoldersAMoveCreatedAreRecordedForItsBatchOnly) {
  auto first = tmp.write("Downloads/a.pdf");
  auto second = tmp.write("Downloads/b.pdf");
  auto third = tmp.write("Downloads/c.pdf");
  // Grade 5 exists beforehand, so it must not be recorded. The first move makes Math and 2025-09,
  // and the second finds them there and makes nothing.
  fs::create_directories(documents / "Grade 5");
  ASSERT_TRUE(move(first, documents / "Grade 5/Math/2025-09", "move-1-0"));
  ASSERT_TRUE(move(second, documents / "Grade 5/Math/2025-09", "move-1-0"));
  // The list is deepest first, the order in which empty folders can be removed one after the
  // other. The second move under the same batch neither repeats the entries nor clears them.
  EXPECT_EQ(batch_folders("move-1-0"),
            (std::vector<std::string>{(documents / "Grade 5/Math/2025-09").string(), (documents / "Grade 5/Math").string()}));

  // This move makes a folder too, Science, but has no batch to record it under, so no further
  // batch_folders: key may appear in the settings.
  ASSERT_TRUE(move(third, documents / "Science"));
  EXPECT_TRUE(texts("SELECT key FROM settings WHERE key LIKE 'batch_folders:%' AND key <> 'batch_folders:move-1-0'")
                  .empty());
}

TEST_F(MoveOne, AFailedMoveIsJournalledAndRecordsNoFolders) {
  // The copy path, so that the original that cannot be removed is noticed after the copy.
  testing::ScopedEnv roots("KELBO_ROOTS", "test");
  testing::ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  auto file = tmp.write("Downloads/Held/marks.xlsx", "marks");
  // On a POSIX system, removing a file needs write access to its folder, not to the file. Locking
  // Held therefore still lets the file be read and copied but stops its removal.
  testing::LockedFolder locked(file.parent_path());
  if (!locked.ready()) GTEST_SKIP() << locked.why_not();

  auto moved = move(file, documents / "New/Marks", "move-2-0");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorCode::PermissionDenied);
  // The error names the original, which could not be removed, and not the target.
  EXPECT_EQ(moved.error().path, file.string());
  EXPECT_TRUE(fs::exists(file));
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].status, "failed");
  EXPECT_EQ(ops[0].message, messages::kPermissionDenied);
  // The failed entry still tells where the file was going, including the name picked for it,
  // although the file stayed where it was.
  EXPECT_EQ(ops[0].dst, (documents / "New/Marks/marks.xlsx").string());
  EXPECT_TRUE(batch_folders("move-2-0").empty());
}

TEST_F(MoveOne, AFileThatWasNotIndexedIsIndexedAtItsNewPlace) {
  // The file is written to disk but not passed to index(), so there is no row whose path could be
  // changed. The move has to add one.
  auto file = tmp.write("Downloads/notes.txt", "notes about the field trip");
  ASSERT_TRUE(move(file, desktop));
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{(desktop / "notes.txt").string()});
}

// Both moves go to the same folder without a batch and differ in their kind alone, so the
// automatic flag in the journal can come from nothing else.
TEST_F(MoveOne, OnlyFilingIsAutomatic) {
  auto filed = tmp.write("Downloads/filed.pdf");
  auto moved = tmp.write("Downloads/moved.pdf");
  ASSERT_TRUE(move(filed, documents, std::nullopt, OpKind::AutoSort));
  ASSERT_TRUE(move(moved, documents, std::nullopt, OpKind::Move));
  auto ops = journal();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind, "autoSort");
  EXPECT_TRUE(ops[0].automatic);
  EXPECT_EQ(ops[1].kind, "move");
  EXPECT_FALSE(ops[1].automatic);
}

TEST_F(MoveOne, RefusedBeforeAnythingIsWritten) {
  auto outside = tmp.write("Elsewhere/a.pdf");
  fs::create_directories(downloads / "Folder");
  // The path is the one the error has to name: the file when the file is at fault, the folder when
  // the folder is.
  struct Case {
    fs::path file;
    fs::path folder;
    ErrorCode kind;
    std::string path;
  };
  // The second file is fine and its target is not, so the error names the target. In the last row
  // a folder is given as the file to move, and that is answered as not found.
  const Case cases[] = {
      {outside, documents, ErrorCode::OutsideRoots, outside.string()},
      {tmp.write("Downloads/b.pdf"), tmp / "Elsewhere", ErrorCode::OutsideRoots, (tmp / "Elsewhere").string()},
      {downloads / "gone.pdf", documents, ErrorCode::NotFound, (downloads / "gone.pdf").string()},
      {downloads / "Folder", documents, ErrorCode::NotFound, (downloads / "Folder").string()},
  };
  for (const auto& c : cases) {
    auto moved = move(c.file, c.folder);
    ASSERT_FALSE(moved) << c.file;
    EXPECT_EQ(moved.error().kind, c.kind) << c.file;
    EXPECT_EQ(moved.error().path, c.path) << c.file;
  }
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(fs::exists(downloads / "b.pdf"));
}

TEST_F(MoveOne, FoldersItMakesFollowTheRulesOfANewFolder) {
  auto file = tmp.write("Downloads/plan.docx");
  // The names hold, in turn, a line break, a leading dot, a hidden folder in the middle of the
  // path, a trailing dot and a right-to-left override, which changes the order in which text is
  // displayed. The third shows that it is not enough to check the last part of the path.
  for (std::string folder : {"Lessons\n", ".Secret", "Grade 5/.hidden/Math", "Plans.", "Week\u202E1"}) {
    SCOPED_TRACE(folder);
    auto moved = move(file, documents / folder);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, ErrorCode::InvalidName);
  }
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(journal().empty());
  // For "Grade 5/.hidden/Math" this means that Grade 5 was not made either: the whole path is
  // checked before its first folder is created.
  EXPECT_TRUE(fs::is_empty(documents)) << "no folder was made";

  // A folder that is there already is no new name: moving into it goes on as before.
  fs::create_directories(documents / ".Archive");
  ASSERT_TRUE(move(file, documents / ".Archive"));
}

TEST_F(MoveOne, AStaleRowAtTheTargetGivesWayToTheMovedFile) {
  // A file removed while nothing watched left its row behind; another file now moves to its path.
  auto stale = tmp.write("Documents/plan.docx", "old");
  index(stale);
  fs::remove(stale);
  auto file = tmp.write("Downloads/plan.docx", "new plan");
  // Both rows exist now, one for the path that is gone and one for the file about to take that
  // path. The second id is the one that has to survive.
  auto id = index(file);

  auto moved = move(file, documents);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, stale);
  EXPECT_EQ(journal().back().status, "done");
  EXPECT_EQ(texts("SELECT id || ' ' || path FROM files"), std::vector<std::string>{std::to_string(id) + " " + stale.string()});
  // The full-text table has to lose the stale entry along with the row in files; a count of 2
  // would mean that the old text is still in it.
  EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM files_fts"), std::vector<std::string>{"1"});
}

TEST_F(MoveOne, ACopyAcrossDrivesIsRecordedBeforeItTakesItsName) {
  testing::ScopedEnv roots("KELBO_ROOTS", "");
  testing::ScopedEnv copies("KELBO_TEST_COPY_MOVES", "1");
  auto file = tmp.write("Downloads/plan.docx", "lesson");
  auto moved = move(file, documents);
  ASSERT_TRUE(moved);
  // The recorded path is the partial name in the target folder, made of ".kelbo-partial-" and the
  // file's name, and not the final plan.docx. It stays in the entry after the move has succeeded.
  EXPECT_EQ(texts("SELECT made_copy FROM ops"),
            std::vector<std::string>{(documents / ".kelbo-partial-plan.docx").string()});
}

TEST_F(MoveOne, AStampThatDoesNotSurviveTheMoveIsNoted) {
  if (!testing::user_xattrs_supported(downloads)) GTEST_SKIP() << "no user attributes in the test folder";
  testing::ScratchMount usb(tmp / "USB", "ramfs");  // keeps no user attributes
  if (!usb.ready()) GTEST_SKIP() << usb.why_not();
  // The mount has to be among the roots before the move, or the target would be refused as outside
  // them and the stamp would not come into it.
  use_roots(roots({usb.path()}));
  auto kept = tmp.write("Downloads/kept.pdf");
  auto lost = tmp.write("Downloads/lost.pdf");
  // Both files get the same attribute, so the drive they go to is what makes the difference
  // between them.
  for (auto& file : {kept, lost}) testing::set_xattr(file, "user.xdg.origin.url", "https://mail.google.com/m");
  testing::LogCapture log;

  ASSERT_TRUE(move(kept, documents));
  auto moved = move(lost, usb.path());
  ASSERT_TRUE(moved) << moved.error().message;
  auto ops = journal();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_FALSE(ops[0].stamp_lost);
  // Losing the stamp does not fail the move: the entry is done, and stamp_lost is noted beside it.
  EXPECT_EQ(ops[1].status, "done");
  EXPECT_TRUE(ops[1].stamp_lost);
  // The first message describes the file by its kind and leaves out its name; the path follows in
  // a message of its own.
  EXPECT_EQ(log.messages("kelbo_lib::ops"),
            (std::vector<std::string>{"moved a PDF file to a drive that cannot keep the web stamp; Windows will no "
                                      "longer mark it as from the internet",
                                      "the file without its stamp is " + (usb.path() / "lost.pdf").string()}));
}

// Calls the commands by name with JSON arguments. This covers what MoveOne goes past: the check of
// the arguments, the choice of a batch id and the shape of the answer.
class MoveCommands : public testing::OpsTest {};

TEST_F(MoveCommands, MoveFilesAnswersTheNewPathsUnderOneBatch) {
  auto a = tmp.write("Downloads/a.docx");
  auto b = tmp.write("Desktop/b.docx");
  // The files come from two different folders and the destination does not exist yet. The answer
  // lists the new paths in the order in which the files were sent.
  auto answer = call("move_files", {{"paths", {a.string(), b.string()}}, {"destination", (documents / "Unit 1").string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["moved"],
            Json({(documents / "Unit 1/a.docx").string(), (documents / "Unit 1/b.docx").string()}));
  EXPECT_EQ(answer.value["failed"], Json::array());
  auto ops = journal();
  ASSERT_EQ(ops.size(), 2u);
  // This has to be an assertion that ends the test, because the lines below dereference the batch.
  ASSERT_TRUE(ops[0].batch && ops[0].batch->starts_with("move-"));
  EXPECT_EQ(ops[1].batch, ops[0].batch);
  EXPECT_EQ(answer.value["batch"], *ops[0].batch);

  auto single = tmp.write("Downloads/c.docx");
  ASSERT_TRUE(call("move_files", {{"paths", {single.string()}}, {"destination", documents.string()}}).ok);
  EXPECT_EQ(journal().at(2).batch, std::nullopt) << "one file gets no batch";
}

TEST_F(MoveCommands, MoveFilesTellsWhatMovedAndWhatStayedAndGoesOnAfterAFailure) {
  // The second file is gone and the third cannot leave its folder: the others still move, and
  // the answer names each file that stayed with its reason, as the journal does.
  auto a = tmp.write("Downloads/a.docx");
  const auto gone = (downloads / "b.docx").string();
  auto held = tmp.write("Downloads/Held/c.xlsx");
  auto d = tmp.write("Downloads/d.docx");
  // Held is a folder of its own so that the lock reaches c.xlsx alone; a.docx and d.docx lie
  // directly in Downloads and can still leave it.
  testing::LockedFolder locked(held.parent_path());
  if (!locked.ready()) GTEST_SKIP() << locked.why_not();
  testing::LogCapture log;
  auto answer = call("move_files", {{"paths", {a.string(), gone, held.string(), d.string()}},
                                    {"destination", documents.string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["moved"], Json({(documents / "a.docx").string(), (documents / "d.docx").string()}));
  EXPECT_EQ(answer.value["failed"], Json({{{"name", "b.docx"}, {"message", messages::kFileNotFound}},
                                          {{"name", "c.xlsx"}, {"message", messages::kPermissionDenied}}}));
  auto ops = journal();
  ASSERT_EQ(ops.size(), 3u) << "a file that is gone touches nothing and is not journalled";
  EXPECT_EQ(ops[0].status, "done");
  EXPECT_EQ(ops[1].status, "failed");
  EXPECT_EQ(ops[1].message, messages::kPermissionDenied);
  EXPECT_EQ(ops[2].status, "done");
  ASSERT_TRUE(ops[0].batch.has_value());
  EXPECT_EQ(answer.value["batch"], *ops[0].batch);
  EXPECT_TRUE(fs::exists(held));
  // The log gives the kind of each file and the reason it stayed, while the answer above gives its
  // name.
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            (std::vector<std::string>{std::string("move_files: a Word file stays (") + messages::kFileNotFound + ")",
                                      std::string("move_files: an Excel file stays (") + messages::kPermissionDenied + ")"}));
}

TEST_F(MoveCommands, EmptyListsMoveNothing) {
  // The destination is not a path at all and the call still succeeds: with no file to move, it is
  // not judged. The answer is compared as text, so the order of its keys counts too.
  auto files = call("move_files", {{"paths", Json::array()}, {"destination", "not even a path"}});
  EXPECT_EQ(files.envelope().dump(), R"({"ok":true,"value":{"batch":null,"moved":[],"failed":[]}})");
  auto each = call("move_each", {{"moves", Json::array()}});
  EXPECT_EQ(each.envelope().dump(), R"({"ok":true,"value":{"batch":null,"moved":[],"failed":[]}})");
  EXPECT_TRUE(journal().empty());
}

TEST_F(MoveCommands, MoveEachReportsEveryFailureAndGoesOn) {
  auto a = tmp.write("Downloads/a.pptx");
  testing::LogCapture log;
  // The one entry that can be moved stands between failures, so the command has to go on after the
  // first. Its extra key "x" is ignored and does not make the arguments invalid.
  auto answer = call("move_each", {{"moves",
                                    {{{"path", (downloads / "gone.pdf").string()}, {"destination", documents.string()}},
                                     {{"path", a.string()}, {"destination", (documents / "Slides").string()}, {"x", 1}},
                                     {{"path", "/"}, {"destination", documents.string()}},
                                     {{"path", (downloads / "..").string()}, {"destination", documents.string()}}}}});
  ASSERT_TRUE(answer.ok);
  const auto& reply = answer.value;
  // One file moved, yet there is a batch id, because four entries were sent. In move_files a list
  // of one file gets none.
  ASSERT_TRUE(reply["batch"].is_string());
  EXPECT_TRUE(reply["batch"].get<std::string>().starts_with("move-"));
  EXPECT_EQ(reply["moved"], Json({(documents / "Slides/a.pptx").string()}));
  // A failed entry is named by the last part of its path, as in gone.pdf. The root and a path that
  // ends in ".." have no file name to show, so they appear as they were sent.
  EXPECT_EQ(reply["failed"], Json({{{"name", "gone.pdf"}, {"message", messages::kFileNotFound}},
                                   {{"name", "/"}, {"message", messages::kOutsideRoots}},
                                   {{"name", (downloads / "..").string()}, {"message", messages::kPathStepsOutside}}}));
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            (std::vector<std::string>{std::string("move_each: a PDF file stays (") + messages::kFileNotFound + ")",
                                      std::string("move_each: a file stays (") + messages::kOutsideRoots + ")",
                                      std::string("move_each: a file stays (") + messages::kPathStepsOutside + ")"}));
}

TEST_F(MoveCommands, MoveEachWithNothingMovedHasNoBatch) {
  auto answer = call("move_each", {{"moves",
                                    {{{"path", (downloads / "x.pdf").string()}, {"destination", documents.string()}},
                                     {{"path", (downloads / "y.pdf").string()}, {"destination", documents.string()}}}}});
  ASSERT_TRUE(answer.ok);
  // Two entries would normally share a batch, but both files are missing and nothing moved, so the
  // answer has null and not an id that leads nowhere.
  EXPECT_EQ(answer.value["batch"], Json(nullptr));
  EXPECT_EQ(answer.value["failed"].size(), 2u);
}

TEST_F(MoveCommands, AFileAlreadyInPlaceCountsAsMoved) {
  auto here = tmp.write("Documents/here.docx");
  auto answer = call("move_each", {{"moves", {{{"path", here.string()}, {"destination", documents.string()}},
                                              {{"path", (downloads / "gone.docx").string()}, {"destination", documents.string()}}}}});
  ASSERT_TRUE(answer.ok);
  // The file in place counts as moved, and that is enough to keep the batch id. Had it counted as
  // a failure, the answer would have null here, as when both files are missing.
  EXPECT_TRUE(answer.value["batch"].is_string()) << "a batch id although no entry carries it";
  EXPECT_EQ(answer.value["moved"], Json({here.string()}));
  EXPECT_TRUE(journal().empty());
}

TEST_F(MoveCommands, ArgumentsOfTheWrongShapeAreRefusedBeforeAnythingMoves) {
  auto a = tmp.write("Downloads/a.docx");
  // The faults are, in turn: a string where a list belongs, no destination, a move without a
  // destination, a destination that is a number, and a move that is a bare string. The file exists
  // in each case, so the shape alone is what gets refused.
  const std::pair<const char*, Json> calls[] = {
      {"move_files", {{"paths", a.string()}, {"destination", documents.string()}}},
      {"move_files", {{"paths", {a.string()}}}},
      {"move_each", {{"moves", {{{"path", a.string()}}}}}},
      {"move_each", {{"moves", {{{"path", a.string()}, {"destination", 5}}}}}},
      {"move_each", {{"moves", {a.string()}}}},
  };
  for (const auto& [name, args] : calls) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer.ok) << args;
    // A refusal of the arguments is a plain string, unlike the object with a code and a message
    // that a failed create_folder answers.
    EXPECT_TRUE(answer.value.is_string()) << answer.value;
  }
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(journal().empty());
}

}  // namespace
}  // namespace kelbo
