// Undoing completed changes, one at a time and by batch, on real files in temp roots with the
// test process's own trash: where each kind of change goes back to, what the journal says after,
// how the index follows, and the folders a batch leaves behind.
#include <gtest/gtest.h>

#include <fstream>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "ops/journal.hpp"
#include "ops/moves.hpp"
#include "ops/recycle.hpp"
#include "ops/rename.hpp"
#include "ops/undo.hpp"
#include "platform/trash.hpp"
#include "support/data_home.hpp"
#include "support/file_steps.hpp"
#include "support/file_systems.hpp"
#include "support/log_capture.hpp"
#include "support/ops_fixture.hpp"
#include "support/recycle_bin_probe.hpp"
#include "support/scoped_env.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file, so the tests
// compare with text that is not empty.
std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture for undoing single changes. Tests get a journal entry either by making a real change or
// by writing the row themselves, undo it, and then look at the disk, the entry and the index. The
// members at the end are set up in order, so the trash is empty before the probe for it is made.
class Undo : public testing::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    // Puts the probe that undo_entry() passes directly into the context as well, after the base
    // class has set itself up.
    context.recycle_bin = &bin;
  }

  // Moves a file through the journal and answers the id of its entry.
  std::int64_t moved(const fs::path& file, const fs::path& folder, const std::optional<std::string>& batch = {}) {
    // The error text is read just when the move failed. EXPECT is used because an ASSERT leaves
    // the function without a value, which one that returns an id cannot do.
    auto done = move_one(*state, file.string(), folder.string(), OpKind::Move, batch);
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    // The newest entry is the last one in the journal, so this has to be read before another
    // change is made.
    return journal().back().id;
  }

  // Writes a journal row directly and touches no file, which allows kinds and statuses that no
  // call in the test would produce. Files that the undo should find have to be put there by the
  // caller.
  std::int64_t entry(const std::string& kind, const fs::path& src, const std::optional<fs::path>& dst,
                     const std::string& status = "done") {
    // The lock is held until the function returns, so the row id read at the end belongs to this
    // insert.
    auto db = lock_db(*state);
    auto inserted = db_execute(*db,
                               "INSERT INTO ops(kind, src, dst, status, automatic, created_at) VALUES(?1, ?2, ?3, ?4, 0, 1)",
                               {kind, src.string(), dst ? sqlite::Param(dst->string()) : sqlite::Param(nullptr), status});
    EXPECT_TRUE(inserted);
    return db->last_insert_rowid();
  }

  // Reads the journal anew on each call, so the answer shows the entry as it is after the undo,
  // not as it was when the id was taken.
  Op op(std::int64_t id) {
    for (auto& entry : journal())
      if (entry.id == id) return entry;
    // Marks the test as failed but lets it go on; the empty entry returned next then fails the
    // caller's own checks too.
    ADD_FAILURE() << "no entry " << id;
    return {};
  }

  std::optional<std::string> undone_to(std::int64_t id) {
    // texts() deals in strings, so a NULL is turned into a marker in the query and back into
    // nullopt below. An id without a row gives nullopt as well.
    auto rows = texts("SELECT COALESCE(undone_to, '<null>') FROM ops WHERE id = " + std::to_string(id));
    if (rows.empty() || rows[0] == "<null>") return std::nullopt;
    return rows[0];
  }

  Result<void> undo_entry(std::int64_t id) { return undo(*state, bin, id); }

  fs::path trash = testing::empty_test_trash();
  testing::RecycleBinProbe bin;
};

// The refusal must come before anything is touched: the file at the target is really there, so an
// undo that went ahead would have something to move, and the check after the loop would notice.
TEST_F(Undo, EntriesThatCannotBeUndoneAreRefusedAndLeftAsTheyAre) {
  auto file = tmp.write("Documents/plan.docx");
  struct Case {
    std::string kind, status;
    ErrorCode code;
    std::string message;
  };
  const Case cases[] = {
      {"move", "failed", ErrorCode::Validation, messages::kOnlyDoneUndone},
      {"move", "pending", ErrorCode::Validation, messages::kOnlyDoneUndone},
      {"rename", "undone", ErrorCode::Validation, messages::kOnlyDoneUndone},
      {"shred", "done", ErrorCode::Unsupported, messages::kCannotUndoKind},
  };
  for (const auto& c : cases) {
    auto id = entry(c.kind, downloads / "plan.docx", file, c.status);
    // A new capture for each case, so the line about one change cannot be mistaken for that of
    // another.
    testing::LogCapture log;
    auto undone = undo_entry(id);
    ASSERT_FALSE(undone) << c.kind << " " << c.status;
    EXPECT_EQ(undone.error().kind, c.code) << c.kind << " " << c.status;
    EXPECT_EQ(undone.error().message, c.message);
    EXPECT_EQ(op(id).status, c.status);
    // Checked in both directions: the shred must leave this line in the log, and the three cases
    // refused for their status must not.
    EXPECT_EQ(log.contains("undo: change " + std::to_string(id) + " is a shred, which cannot be undone"),
              c.kind == "shred");
  }
  EXPECT_TRUE(fs::exists(file));

  // The loop has written four entries, so no row has this id.
  auto missing = undo_entry(9999);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(missing.error().message, messages::kChangeNotInList);
}

TEST_F(Undo, AMovedFileGoesBackWithItsRowsAndTheEntryIsUndone) {
  auto file = tmp.write("Downloads/Quarter 1 Grades.xlsx", "grades");
  // The row's id is kept to show later that the move and its undo changed the path of this row
  // instead of deleting it and adding another.
  auto row = index(file);
  auto id = moved(file, documents / "Grades");
  ASSERT_FALSE(fs::exists(file));

  ASSERT_TRUE(undo_entry(id));
  EXPECT_EQ(read_text(file), "grades");
  EXPECT_FALSE(fs::exists(documents / "Grades/Quarter 1 Grades.xlsx"));
  auto undone = op(id);
  EXPECT_EQ(undone.status, "undone");
  // The entry notes where the file really ended up, which here is its old path.
  EXPECT_EQ(undone_to(id), file.string());
  // Compared inside the database. An undone_at that was still NULL would make the condition fail
  // and give 'before', so this also shows that the time was written at all.
  EXPECT_EQ(texts("SELECT CASE WHEN undone_at >= created_at THEN 'after' ELSE 'before' END FROM ops WHERE id = " +
                  std::to_string(id)),
            std::vector<std::string>{"after"});
  EXPECT_EQ(texts("SELECT id || ' ' || path FROM files"), std::vector<std::string>{std::to_string(row) + " " + file.string()});

  auto again = undo_entry(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorCode::Validation) << "an undone change is not undone twice";
}

TEST_F(Undo, AFileWhosePlaceWasTakenComesBackBesideIt) {
  auto file = tmp.write("Desktop/notes.txt", "first");
  auto id = moved(file, documents);
  // Takes the old path while the first file is away, so the undo has to find a free name and may
  // not overwrite.
  tmp.write("Desktop/notes.txt", "a new file of the same name");

  ASSERT_TRUE(undo_entry(id));
  EXPECT_EQ(read_text(desktop / "notes (2).txt"), "first");
  EXPECT_EQ(read_text(file), "a new file of the same name");
  // The noted place is the one actually used, with the number in it, and not the source of the
  // move.
  EXPECT_EQ(undone_to(id), (desktop / "notes (2).txt").string());
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{(desktop / "notes (2).txt").string()})
      << "a file the index did not hold is indexed where it came back";
}

TEST_F(Undo, AMoveBackThatFailsKeepsTheEntryDoneAndNotesNoTarget) {
  auto file = tmp.write("Downloads/plan.docx");
  auto id = moved(file, documents);
  // Removed without the journal knowing, so the entry still says done although there is nothing
  // left to bring back.
  fs::remove(documents / "plan.docx");

  auto undone = undo_entry(id);
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(op(id).status, "done");
  // Nothing is under way: a target left noted would make the next start take a file she later
  // puts there for a leftover of this undo, and remove it.
  EXPECT_EQ(undone_to(id), std::nullopt);
}

TEST_F(Undo, AStaleRowWhereTheFileGoesBackGivesWay) {
  auto file = tmp.write("Downloads/plan.docx", "plan");
  auto file_id = index(file);
  auto id = moved(file, documents);
  // While the file was away, another one came and went at its old path unwatched.
  auto other = tmp.write("Downloads/plan.docx", "someone else's");
  // Now two rows exist: that of the moved file, with its path in documents, and this one at the
  // old path.
  index(other);
  // Just the file goes; its row stays behind and names the very path that the first row has to get
  // back.
  fs::remove(other);

  auto undone = undo_entry(id);
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(op(id).status, "undone");
  EXPECT_EQ(read_text(file), "plan");
  // One row is left, with the id from before the move: the stale row was removed and the file's
  // own row kept, not the other way round.
  EXPECT_EQ(texts("SELECT id || ' ' || path FROM files"), std::vector<std::string>{std::to_string(file_id) + " " + file.string()});
  EXPECT_FALSE(undo_entry(id)) << "Activity offers no second undo";
}

TEST_F(Undo, AMoveBackAcrossFileSystemsTakesTheCopyPath) {
  testing::ScopedEnv roots("KELBO_ROOTS", "");
  // Set before the move and kept to the end of the test, so the move and its undo both run with
  // it.
  testing::ScopedEnv copies("KELBO_TEST_COPY_MOVES", "1");
  auto file = tmp.write("Downloads/report.pdf", "pages");
  auto id = moved(file, documents / "Reports");
  ASSERT_TRUE(undo_entry(id));
  EXPECT_EQ(read_text(file), "pages");
  EXPECT_FALSE(fs::exists(documents / "Reports/report.pdf"));
  // Looks through the folder the file came back to: a name with this prefix would be a partial
  // copy left lying there.
  for (const auto& entry : fs::directory_iterator(downloads))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kelbo-partial-")) << entry.path();
}

TEST_F(Undo, ARenamedFileGetsItsOldName) {
  auto file = tmp.write("Documents/week1.docx", "week one");
  index(file);
  auto renamed = rename_file(*state, file.string(), "Lesson plan", false);
  ASSERT_TRUE(renamed) << renamed.error().message;
  // The rename returns the new path, not an id, so the id is taken from the newest journal entry.
  auto id = journal().back().id;

  ASSERT_TRUE(undo_entry(id));
  EXPECT_EQ(read_text(file), "week one");
  // Uses the path the rename answered, so the test need not know how the new file name was put
  // together.
  EXPECT_FALSE(fs::exists(*renamed));
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{file.string()});
  // The index stores the name in a column of its own, which has to follow the path back.
  EXPECT_EQ(texts("SELECT name FROM files"), std::vector<std::string>{"week1.docx"});
}

TEST_F(Undo, ARecycledFileComesBackAndIsIndexedAgain) {
  auto file = tmp.write("Documents/seating.xlsx", "rows");
  index(file);
  auto sent = recycle(*state, bin, std::vector<std::string>{file.string()});
  ASSERT_TRUE(sent) << sent.error().message;
  // The call can succeed as a whole while a single entry did not, so both are checked before the
  // undo.
  ASSERT_EQ(sent->entries.at(0).status, "done");
  ASSERT_FALSE(fs::exists(file));
  // Recycling took the row out of the index, so the row seen at the end must have been added by
  // the undo.
  ASSERT_TRUE(indexed_paths().empty());

  ASSERT_TRUE(undo_entry(sent->entries.at(0).id));
  EXPECT_EQ(read_text(file), "rows");
  EXPECT_EQ(op(sent->entries.at(0).id).status, "undone");
  EXPECT_EQ(undone_to(sent->entries.at(0).id), file.string());
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{file.string()});
}

TEST_F(Undo, ATemplateCopyGoesToTheRecycleBinAndLosesItsRows) {
  auto copy = tmp.write("Documents/School Files/2025-09-01 Lesson plan.docx");
  index(copy);
  // The template named as the source is not on disk: undoing a copy concerns the copy alone.
  auto id = entry("copy", documents / "Templates/Lesson plan.docx", copy);

  ASSERT_TRUE(undo_entry(id));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(bin.sent, std::vector<std::string>{copy.string()});
  ASSERT_TRUE(fs::exists(trash / "files" / copy.filename())) << "it is in the trash, not deleted";
  EXPECT_TRUE(indexed_paths().empty());
  EXPECT_EQ(op(id).status, "undone");
  // The copy went to the trash and not back to a place of its own, so no target is noted.
  EXPECT_EQ(undone_to(id), std::nullopt);
  EXPECT_TRUE(journal().size() == 1) << "the trip to the Recycle Bin writes no entry of its own";
}

TEST_F(Undo, AnUndoThroughTheRecycleBinSaysItIsUnderWayBeforeItsStepAndTakesThatBackWhenItFails) {
  // What the entry says as the Recycle Bin begins to bring a file back or to take a template copy,
  // and after a step that failed: an exit in the middle is settled by it at the next start.
  auto note = [&](std::int64_t id) {
    return texts("SELECT undoing || ' ' || COALESCE(undone_to, '-') FROM ops WHERE id = " + std::to_string(id)).at(0);
  };
  auto file = tmp.write("Documents/seating.xlsx", "rows");
  auto sent = recycle(*state, bin, std::vector<std::string>{file.string()});
  ASSERT_TRUE(sent && sent->entries.at(0).status == "done");
  const auto recycled = sent->entries.at(0).id;
  auto copy = tmp.write("Documents/School Files/2025-09-01 Lesson plan.docx");
  const auto copied = entry("copy", documents / "Templates/Lesson plan.docx", copy);

  struct Case {
    std::int64_t id;
    std::string during;  // the note as the step begins
  };
  // The two kinds differ in what is known beforehand: a recycled file has a path to return to,
  // which is noted with the flag, while a template copy going to the trash has none.
  for (const auto& c : {Case{recycled, "1 " + file.string()}, Case{copied, "1 -"}}) {
    SCOPED_TRACE(c.during);
    // Optional, so that a hook that did not run at all differs from a note with the wrong text.
    std::optional<std::string> seen;
    bin.before_step = [&] { seen = note(c.id); };
    // Both failures are set in each round, since one case goes through the restore and the other
    // through the send.
    bin.restore_failure = "refused";
    bin.send_failure = platform::TrashFailure{platform::TrashFailureCause::Other, "refused"};
    EXPECT_FALSE(undo_entry(c.id));
    EXPECT_EQ(seen, c.during);
    EXPECT_EQ(note(c.id), "0 -") << "a failed step takes the note back";

    bin.restore_failure.reset();
    bin.send_failure.reset();
    // Emptied so that the second try has to fill it again; the value from the first would
    // otherwise pass the check.
    seen.reset();
    ASSERT_TRUE(undo_entry(c.id));
    EXPECT_EQ(seen, c.during);
    EXPECT_EQ(op(c.id).status, "undone");
    // Just the flag is compared, because the target now differs by kind: the recycled file keeps
    // its path as a record, the copy still has none.
    EXPECT_EQ(note(c.id).substr(0, 2), "0 ");
  }
}

TEST_F(Undo, ARecycledFileThatComesBackOntoAnEmptyFileHasItInTheEntryBeforeItIsMade) {
  // On a drive without the no-replace flag and without hard links (FAT, exFAT) the restore holds
  // the name with an empty file first: settling after an exit in between finds it in the entry.
  auto file = tmp.write("Documents/seating.xlsx", "rows");
  auto sent = recycle(*state, bin, std::vector<std::string>{file.string()});
  ASSERT_TRUE(sent && sent->entries.at(0).status == "done");
  const auto id = sent->entries.at(0).id;
  // The trash starts empty, so the item keeps its plain name there; the assertion on the next line
  // makes sure of it.
  const auto item = trash / "files/seating.xlsx";
  ASSERT_TRUE(fs::exists(item));

  // Stays unset unless the step for an empty file is reached, which tells a restore that took none
  // from one that took it but wrote nothing in the entry.
  std::optional<std::vector<Placeholder>> recorded;
  testing::FileStepRecord like_fat(
      [&](platform::FileStep step, const fs::path&) {
        // The callback is told of other steps too; the entry is read at this one, the moment that
        // counts for an exit in between.
        if (step != platform::FileStep::Placeholder) return;
        // Rows without a note are filtered out in the query, so an empty answer stands for NULL
        // and is passed on as no text.
        auto column = texts("SELECT placeholders FROM ops WHERE placeholders IS NOT NULL AND id = " + std::to_string(id));
        recorded = placeholders_from_text(column.empty() ? std::nullopt : std::optional(column[0]));
      },
      true);
  ASSERT_TRUE(undo_entry(id));
  EXPECT_EQ(read_text(file), "rows");
  ASSERT_TRUE(recorded) << "the restore took no empty file first";
  ASSERT_EQ(recorded->size(), 1u);
  // The note holds both ends: the name that the empty file occupies and the item in the trash that
  // is to replace it.
  EXPECT_EQ((*recorded)[0].at, file);
  EXPECT_EQ((*recorded)[0].from, item);
}

TEST_F(Undo, ANewFolderGoesOnlyWhileItIsEmpty) {
  auto answer = call("create_folder", {{"parent", documents.string()}, {"name", "Unit 1"}});
  ASSERT_TRUE(answer.ok) << answer.value;
  auto id = journal().back().id;
  // A file put into the new folder after it was made, which undoing the creation must not take
  // along.
  auto kept = tmp.write("Documents/Unit 1/mine.docx");

  auto refused = undo_entry(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorCode::Validation);
  EXPECT_EQ(refused.error().message, messages::kFolderNotEmpty);
  EXPECT_TRUE(fs::exists(kept));
  // The refused entry stays done, so the same undo can succeed once the folder is empty, as it
  // does below.
  EXPECT_EQ(op(id).status, "done");

  fs::remove(kept);
  ASSERT_TRUE(undo_entry(id));
  EXPECT_FALSE(fs::exists(documents / "Unit 1"));
  EXPECT_EQ(op(id).status, "undone");
  EXPECT_EQ(undone_to(id), std::nullopt);
}

TEST_F(Undo, TheCommandAnswersNullOrTheErrorReply) {
  auto file = tmp.write("Downloads/plan.docx");
  auto id = moved(file, documents);
  auto answer = call("undo", {{"id", id}});
  // Compared as text, so the exact form of the reply counts: a success without a result carries an
  // explicit null.
  EXPECT_EQ(answer.envelope().dump(), R"({"ok":true,"value":null})");
  EXPECT_TRUE(fs::exists(file));

  auto again = call("undo", {{"id", id}});
  ASSERT_FALSE(again.ok);
  // The same refusal as from a direct undo, with the error kind turned into the code word a caller
  // of the command sees.
  EXPECT_EQ(again.value, Json({{"code", "validation"}, {"message", messages::kOnlyDoneUndone}}));
  EXPECT_FALSE(call("undo", {{"id", "7"}}).ok) << "an id that is not a number is refused";
}

// Fixture for undoing a whole batch through the command. Changes belong together by the batch id
// handed to moved(), and the folders made on the way are kept per batch, so a test can check the
// files and the list of folders separately.
class UndoBatch : public Undo {
 protected:
  // Answers the reply's value: the number of changes undone and a list of those that failed. A
  // change that cannot go back is part of that list and does not make the command itself fail.
  Json undo_all(const std::string& batch) {
    auto answer = call("undo_batch", {{"batch", batch}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  std::vector<std::string> batch_folders(const std::string& batch) {
    auto db = lock_db(*state);
    return load_batch_folders(*db, batch).value();
  }

  void SetUp() override {
    // Has to be called here, as it sets up the base fixture and puts the bin in the context.
    Undo::SetUp();
    school = documents / "School Files";
    math = school / "Grade 5/Math";
  }

  fs::path school, math;
};

TEST_F(UndoBatch, EveryChangeGoesBackNewestFirstAndTheFoldersItMadeGo) {
  // Made by hand, so the batch creates just Grade 5 and Math, and School Files is not in its list
  // of folders.
  fs::create_directories(school);
  // Two files of the same name from the same place: only the order of the undos decides which
  // comes back under the old name.
  auto first = tmp.write("Downloads/quiz.docx", "first");
  moved(first, math, "move-1-0");
  tmp.write("Downloads/quiz.docx", "second");
  // By now first.string() names the second file, written to the same path after the first had left
  // it.
  moved(first, math, "move-1-0");
  auto third = tmp.write("Desktop/answers.pdf", "answers");
  moved(third, math, "move-1-0");
  // The deepest folder comes first: Grade 5 cannot be empty until Math is gone.
  ASSERT_EQ(batch_folders("move-1-0"), (std::vector<std::string>{math.string(), (school / "Grade 5").string()}));

  EXPECT_EQ(undo_all("move-1-0"), Json({{"undone", 3}, {"failed", Json::array()}}));
  // The undo runs answers.pdf, second quiz, first quiz. The second quiz finds its old name free
  // and takes it; the first then comes back as "quiz (2).docx". Oldest first would swap the two
  // texts.
  EXPECT_EQ(read_text(first), "second") << "the newest change is undone first";
  EXPECT_EQ(read_text(downloads / "quiz (2).docx"), "first");
  EXPECT_EQ(read_text(third), "answers");
  EXPECT_FALSE(fs::exists(school / "Grade 5"));
  EXPECT_TRUE(fs::exists(school));
  // The list of folders is stored as a setting for each batch and goes away once it has served.
  EXPECT_TRUE(texts("SELECT key FROM settings WHERE key LIKE 'batch_folders:%'").empty());

  EXPECT_EQ(undo_all("move-1-0"), Json({{"undone", 0}, {"failed", Json::array()}})) << "a second call finds nothing";
}

TEST_F(UndoBatch, AChangeThatCannotGoBackIsReportedAndItsFoldersStay) {
  auto stuck = tmp.write("Desktop/Unit/plan.docx", "plan");
  auto free = tmp.write("Downloads/quiz.docx");
  moved(stuck, math, "move-2-0");
  moved(free, math, "move-2-0");
  // The place the first file came from is a file now, so it cannot go back.
  fs::remove_all(desktop / "Unit");
  // A file now bears the name of the folder that plan.docx came from, so that folder cannot be
  // made again and the move back fails.
  tmp.write("Desktop/Unit", "in the way");

  testing::LogCapture log;
  auto result = undo_all("move-2-0");
  ASSERT_EQ(result["undone"], 1);
  ASSERT_EQ(result["failed"].size(), 1u);
  EXPECT_EQ(result["failed"][0]["name"], "plan.docx");
  // plan.docx was moved first, so its entry is the first in the journal. The text in the log has
  // to be the one the reply carries.
  EXPECT_TRUE(log.contains("undo batch move-2-0, op " + std::to_string(journal()[0].id) + ": " +
                           result["failed"][0]["message"].get<std::string>()));
  EXPECT_TRUE(fs::exists(math / "plan.docx"));
  EXPECT_TRUE(fs::exists(free));
  // School Files did not exist here before the moves, so the list has three folders: Math, Grade 5
  // and School Files.
  EXPECT_EQ(batch_folders("move-2-0").size(), 3u) << "kept for a later try";

  // The way back is clear again: a second call undoes the rest and the folders go.
  fs::remove(desktop / "Unit");
  // Counts one, not two: quiz.docx was undone by the first call and is not taken up again.
  EXPECT_EQ(undo_all("move-2-0"), Json({{"undone", 1}, {"failed", Json::array()}}));
  EXPECT_EQ(read_text(stuck), "plan");
  EXPECT_FALSE(fs::exists(school / "Grade 5"));
  EXPECT_TRUE(fs::exists(school)) << "School Files stays even when the batch made it";
  EXPECT_TRUE(batch_folders("move-2-0").empty());
}

TEST_F(UndoBatch, FoldersWithSomethingOfHersOrOutsideTheRootsStay) {
  auto a = tmp.write("Downloads/a.pdf");
  auto b = tmp.write("Downloads/b.pdf");
  moved(a, documents / "Unit 1", "move-3-0");
  moved(b, documents / "Unit 2", "move-3-0");
  // Not part of the batch, so Unit 2 still holds something after b.pdf has gone back and has to
  // stay.
  tmp.write("Documents/Unit 2/mine.docx");
  auto outside = tmp / "elsewhere";
  fs::create_directories(outside);
  {
    // The block ends the lock on the database before the undo below needs it.
    auto db = lock_db(*state);
    // Adds to the folders the two moves have noted: Unit 1 is still removed below, so its place in
    // the list was not lost.
    save_batch_folders(*db, "move-3-0", std::vector<fs::path>{outside});
  }

  testing::LogCapture log;
  // Folders that stay are not failures: both files went back, and the list of failed changes is
  // empty.
  EXPECT_EQ(undo_all("move-3-0"), Json({{"undone", 2}, {"failed", Json::array()}}));
  EXPECT_FALSE(fs::exists(documents / "Unit 1"));
  EXPECT_TRUE(fs::exists(documents / "Unit 2/mine.docx"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(log.messages("kelbo_lib::ops").empty()) << "nothing to say about folders left alone";
}

TEST_F(UndoBatch, ABatchNobodyWroteUndoesNothing) {
  auto file = tmp.write("Downloads/a.pdf");
  // Moved without a batch id, so the change belongs to no batch and an unknown id must not sweep
  // it up.
  moved(file, documents);
  EXPECT_EQ(undo_all("move-9-9"), Json({{"undone", 0}, {"failed", Json::array()}}));
  EXPECT_TRUE(fs::exists(documents / "a.pdf"));
  EXPECT_FALSE(call("undo_batch", Json::object()).ok) << "the batch id is required";
}

// The desktop's own Recycle Bin in test mode, where it reads the trash of the test's own drives only.
class TestModeTrash : public testing::OpsTest {
 protected:
  fs::path trash = testing::empty_test_trash();
};

TEST_F(TestModeTrash, ADriveWhoseProgramEndedNeitherFailsNorIsAskedByARecycleAndItsUndo) {
  // Mounted inside the test's folder but beside the three roots named below, so it is none of the
  // test's own drives.
  testing::LoopMount stick(tmp / "stick", testing::LoopMount::Kind::Fat);
  if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  ASSERT_TRUE(stick.end_driver());  // it answers "Transport endpoint is not connected" from now on
  const auto test_roots = desktop.string() + ";" + documents.string() + ";" + downloads.string();
  // Set before the desktop's bin is asked for, and in force until the end of the test, so the
  // recycle and its undo run under the same roots.
  testing::ScopedEnv test_mode("KELBO_ROOTS", test_roots.c_str());
  // The real bin instead of the probe that the Undo tests use, so nothing stands between the test
  // and the code that decides which drives to read.
  auto& bin = platform::desktop_recycle_bin();
  auto file = tmp.write("Desktop/plan.docx", "mine");

  testing::LogCapture log;
  auto sent = recycle(*state, bin, std::vector<std::string>{file.string()});
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_EQ(sent->entries.at(0).status, "done");
  auto undone = undo(*state, bin, sent->entries.at(0).id);
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(read_text(file), "mine");
  // Even a mere warning about the dead drive would name its path, so its absence from each logged
  // line shows that the drive was not reported on.
  for (const auto& line : log.messages()) EXPECT_EQ(line.find(stick.path().string()), std::string::npos) << line;
}

}  // namespace
}  // namespace kelbo
