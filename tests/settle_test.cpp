// Settling at start the changes and undos an exit cut short, and the partial copies they left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "ops/journal.hpp"
#include "ops/settle.hpp"
#include "ops/transfer.hpp"
#include "state/state.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/recycle_bin_probe.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Settle : public testing::MainDatabaseTest {
 protected:
  std::unique_ptr<platform::RecycleBin> trash = testing::test_trash();

  std::int64_t add_op(std::string_view kind, const fs::path& src, const std::optional<fs::path>& dst,
                      std::string_view status = "pending", const std::optional<fs::path>& undone_to = std::nullopt) {
    auto added = db_execute(db,
                            "INSERT INTO ops(kind, src, dst, status, automatic, created_at, undone_to) "
                            "VALUES(?1, ?2, ?3, ?4, 0, 100, ?5)",
                            {std::string(kind), src.string(), dst ? sqlite::Param(dst->string()) : sqlite::Param(nullptr),
                             std::string(status), undone_to ? sqlite::Param(undone_to->string()) : sqlite::Param(nullptr)});
    EXPECT_TRUE(added);
    return db.last_insert_rowid();
  }

  Op op(std::int64_t id) { return load_op(db, id).value().value_or(Op{}); }

  // What a move or an undo records when its copy is complete, before it takes the target's name.
  void record_copy(std::int64_t id, const fs::path& copy) {
    record_made_copy(db, id, copy.parent_path() / (".kelbo-partial-" + copy.filename().string()));
  }

  void index(const fs::path& path) {
    FileFacts facts{path, 5, 100, 100, true};
    ASSERT_TRUE(index_write(db, facts, indexed_state(db, facts).value(), "text"));
  }

  std::vector<std::string> indexed_paths() {
    auto query = db.prepare("SELECT path FROM files ORDER BY path");
    return collect_text_column(*query).value();
  }

  std::int64_t settle() {
    auto settled = ops::start(db, *trash);
    EXPECT_TRUE(settled) << settled.error().message;
    return settled.value_or(-1);
  }
};

TEST_F(Settle, PendingEntriesTakeTheStatusTheDiskShows) {
  // What lies at src and dst when the program starts again. A recorded copy that took dst's name
  // may be another file there by then (a new inode: fusefat gives one at each rename), and still
  // the same bytes.
  enum Disk {
    Nothing,
    SrcOnly,
    DstOnly,
    BothSameSize,
    BothRecordedCopy,
    BothRecordedCopyRenamed,
    BothRecordedOtherBytes,
    BothOtherSize,
    SrcFolder
  };
  struct Case {
    const char* kind;
    Disk disk;
    const char* status;
    bool src_after;
    bool dst_after;
  };
  const Case cases[] = {
      {"move", DstOnly, "done", false, true},
      {"autoSort", DstOnly, "done", false, true},
      {"rename", DstOnly, "done", false, true},
      // The recorded copy took the target's name; the original stays.
      {"move", BothRecordedCopy, "failed", true, false},
      {"autoSort", BothRecordedCopy, "failed", true, false},
      {"move", BothRecordedCopyRenamed, "failed", true, false},
      // Bytes of her own at dst: not the copy Kelbo made, whatever its size.
      {"move", BothRecordedOtherBytes, "failed", true, true},
      // Same size is no proof: a file Kelbo did not record making is never removed.
      {"move", BothSameSize, "failed", true, true},
      {"autoSort", BothSameSize, "failed", true, true},
      {"rename", BothRecordedCopy, "failed", true, true},  // no extra-copy rule for renames
      {"move", BothOtherSize, "failed", true, true},
      {"move", SrcOnly, "failed", true, false},
      {"move", Nothing, "failed", false, false},
      {"copy", DstOnly, "done", false, true},
      {"copy", SrcOnly, "failed", true, false},
      {"recycle", Nothing, "done", false, false},
      {"recycle", SrcOnly, "failed", true, false},
      {"newFolder", SrcFolder, "done", true, false},
      {"newFolder", SrcOnly, "failed", true, false},  // the path names a file now
      {"tidy", DstOnly, "failed", false, true},       // a kind this program does not know
  };
  int n = 0;
  for (const auto& c : cases) {
    auto trace = std::string(c.kind) + " #" + std::to_string(n);
    auto src = tmp / ("from" + std::to_string(n)) / "plan.docx";
    auto dst = tmp / ("to" + std::to_string(n++)) / "plan.docx";
    fs::create_directories(src.parent_path());
    fs::create_directories(dst.parent_path());
    const bool recorded =
        c.disk == BothRecordedCopy || c.disk == BothRecordedCopyRenamed || c.disk == BothRecordedOtherBytes;
    const bool both = c.disk == BothSameSize || recorded;
    if (c.disk == SrcOnly || both || c.disk == BothOtherSize) std::ofstream(src) << "12345";
    if (c.disk == DstOnly || both) std::ofstream(dst) << "12345";
    if (c.disk == BothOtherSize) std::ofstream(dst) << "123";
    if (c.disk == SrcFolder) fs::create_directory(src);
    index(src);
    auto id = add_op(c.kind, src, dst);
    if (recorded) record_copy(id, dst);
    if (c.disk == BothRecordedCopyRenamed) {
      fs::remove(dst);
      std::ofstream(dst) << "12345";
    }
    if (c.disk == BothRecordedOtherBytes) std::ofstream(dst) << "54321";

    EXPECT_EQ(settle(), 1) << trace;
    auto settled = op(id);
    EXPECT_EQ(settled.status, c.status) << trace;
    EXPECT_EQ(settled.dst, dst.string()) << trace;
    EXPECT_EQ(settled.message, c.status == std::string("failed") ? std::optional<std::string>(messages::kClosedBeforeFinished)
                                                                 : std::nullopt)
        << trace;
    EXPECT_EQ(fs::exists(src), c.src_after) << trace;
    EXPECT_EQ(fs::exists(dst), c.dst_after) << trace;
    bool relocated = settled.status == "done" && std::string_view(c.kind) != "copy";
    EXPECT_EQ(indexed_paths(), std::vector<std::string>{(relocated && c.disk == DstOnly ? dst : src).string()}) << trace;
    ASSERT_TRUE(db.exec("DELETE FROM files; DELETE FROM files_fts;"));
  }
}

TEST_F(Settle, PartialCopiesBesideTheTargetsAreSweptAndOthersLeft) {
  auto src = tmp.write("Downloads/plan.docx", "12345");
  auto partial = tmp.write("Documents/.kelbo-partial-plan.docx", "123");
  auto partial2 = tmp.write("Documents/.kelbo-partial-plan (2).docx", "1");
  fs::create_directories(tmp / "Documents/.kelbo-partial-folder");
  fs::create_symlink(src, tmp / "Documents/.kelbo-partial-link.docx");
  auto elsewhere = tmp.write("Desktop/.kelbo-partial-notes.docx", "1");
  auto beside_source = tmp.write("Downloads/.kelbo-partial-x.docx", "1");
  add_op("move", src, tmp / "Documents/plan.docx");
  add_op("recycle", tmp / "Downloads/old.pdf", std::nullopt);  // no dst: its folder is not swept
  testing::LogCapture log;

  EXPECT_EQ(settle(), 2);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(partial2));
  EXPECT_TRUE(fs::is_directory(tmp / "Documents/.kelbo-partial-folder"));
  EXPECT_TRUE(fs::is_symlink(tmp / "Documents/.kelbo-partial-link.docx"));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::exists(beside_source));
  EXPECT_TRUE(fs::exists(src));
  auto lines = log.messages("kelbo_lib::ops");
  std::ranges::sort(lines.begin(), lines.end() - 1);  // the order of a folder's listing is the file system's
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "start: removed a copy Kelbo was closed in the middle of",
                       "start: removed a copy Kelbo was closed in the middle of",
                       "start: the copy was " + partial2.string(),
                       "start: the copy was " + partial.string(),
                       "start: settled 2 changes Kelbo was closed in the middle of"}));
}

TEST_F(Settle, InterruptedUndosAreFinishedOrCleared) {
  // Finished: the file is back at undone_to and gone from dst.
  auto back = tmp.write("Downloads/back.docx", "12345");
  index(tmp / "Documents/back.docx");
  auto finished = add_op("move", back, tmp / "Documents/back.docx", "done", back);
  // Cut short before its transfer: the file is still at dst.
  auto stays = tmp.write("Documents/stays.docx", "12345");
  auto not_started = add_op("move", tmp / "Downloads/stays.docx", stays, "done", tmp / "Downloads/stays.docx");
  // Cut short after a copy took the old name: the copy it recorded making goes.
  auto kept = tmp.write("Documents/kept.docx", "12345");
  auto copy = tmp.write("Downloads/kept.docx", "12345");
  auto copied = add_op("move", copy, kept, "done", copy);
  record_copy(copied, copy);
  auto partial = tmp.write("Downloads/.kelbo-partial-stays.docx", "1");
  auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  testing::LogCapture log;

  EXPECT_EQ(settle(), 1) << "a cleared undo is not counted";
  EXPECT_EQ(op(finished).status, "undone");
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{back.string()});
  auto undone_at = [&](std::int64_t id) {
    auto query = db.prepare("SELECT undone_at, undone_to FROM ops WHERE id = ?1");
    EXPECT_TRUE(query->bind(1, id) && query->step().value());
    return std::pair(query->optional_integer(0).value(), query->optional_text(1).value());
  };
  EXPECT_GE(undone_at(finished).first.value_or(0), before.count());
  EXPECT_EQ(undone_at(finished).second, back.string());
  for (auto id : {not_started, copied}) {
    EXPECT_EQ(op(id).status, "done");
    EXPECT_EQ(undone_at(id), std::pair(std::optional<std::int64_t>(), std::optional<std::string>()));
  }
  EXPECT_TRUE(fs::exists(stays));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(partial)) << "the folder of undone_to is swept";
  EXPECT_TRUE(log.contains("start: a copy an Undo had made stays beside " + kept.string()));
}

TEST_F(Settle, AFileTheUserPutWhereAnUndoWasGoingStays) {
  // An undo whose move back failed, or was cut short, noted its target. She then copied the file
  // back by hand and edited it to the same length: that file is hers, whatever its size.
  struct Case {
    const char* what;
    bool recorded;       // a copy was recorded for the undo
    bool replaced_copy;  // ... and the file there now is another one
  };
  for (auto [what, recorded, replaced] : {Case{"nothing recorded", false, false}, Case{"another file", true, true}}) {
    SCOPED_TRACE(what);
    auto moved = tmp.write("Documents/plan.docx", "12345");
    auto target = tmp / "Downloads/plan.docx";
    auto id = add_op("move", target, moved, "done", target);
    if (recorded) {
      tmp.write("Downloads/plan.docx", "abcde");
      record_copy(id, target);
      if (replaced) fs::remove(target);
    }
    tmp.write("Downloads/plan.docx", "54321");
    // Her edit came later than the copy: within one clock tick the two could not be told apart.
    const struct timespec later[2] = {{UTIME_OMIT, 0}, {2'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), later, 0), 0);

    EXPECT_EQ(settle(), 0);
    EXPECT_EQ(read_all(target), "54321");
    EXPECT_EQ(read_all(moved), "12345");
    EXPECT_EQ(op(id).status, "done");
    fs::remove(target);
    fs::remove(moved);
  }
}

TEST_F(Settle, AChangeOfCapitalsCutShortGetsItsNameBack) {
  // The first step of a change of capitals took the file to a hidden name; the exit came before
  // the second. Numbered hidden names are taken when the first is: the last of them is the file.
  for (std::string hidden : {".kelbo-rename-plan.docx", ".kelbo-rename-plan (2).docx"}) {
    SCOPED_TRACE(hidden);
    auto src = tmp / "Documents/plan.docx";
    if (hidden != ".kelbo-rename-plan.docx") tmp.write("Documents/.kelbo-rename-plan.docx", "older");
    tmp.write("Documents/" + hidden, "12345");
    auto id = add_op("rename", src, tmp / "Documents/Plan.docx");

    EXPECT_EQ(settle(), 1);
    EXPECT_EQ(op(id).status, "failed");
    EXPECT_EQ(read_all(src), "12345");
    EXPECT_FALSE(fs::exists(tmp / "Documents" / hidden));
    fs::remove(src);
    fs::remove(tmp / "Documents/.kelbo-rename-plan.docx");
  }
}

TEST_F(Settle, OnlyTheEmptyFilesAChangeRecordedMakingAreRemoved) {
  // On a drive that can neither rename without replacing nor hard-link, an empty file holds the
  // target's name for the rename that follows; the exit came before that rename or after it.
  struct Case {
    const char* what;
    bool recorded;
    bool renamed;         // the file took the empty file's place: it is gone from src
    const char* content;  // of the file the change moved, and so of dst when it was renamed
    const char* at_dst;   // what lies at dst when it was not renamed
    const char* status;
    bool dst_after;
  };
  const Case cases[] = {
      {"recorded, the exit before the rename", true, false, "12345", "", "failed", false},
      {"recorded, the exit after an empty file took its place", true, true, "", "", "done", true},
      {"recorded, no longer empty", true, false, "12345", "hers", "failed", true},
      {"never recorded", false, false, "12345", "", "failed", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = tmp / ("from" + std::to_string(n)) / "plan.docx";
    auto dst = tmp / ("to" + std::to_string(n++)) / "plan.docx";
    fs::create_directories(src.parent_path());
    fs::create_directories(dst.parent_path());
    if (!c.renamed) std::ofstream(src) << c.content;
    std::ofstream(dst) << (c.renamed ? c.content : c.at_dst);
    auto id = add_op("move", src, dst);
    if (c.recorded) record_placeholder(db, id, {dst, src});
    testing::LogCapture log;

    EXPECT_EQ(settle(), 1);
    EXPECT_EQ(op(id).status, c.status);
    EXPECT_EQ(fs::exists(dst), c.dst_after);
    if (!c.renamed) EXPECT_EQ(read_all(src), c.content);
    EXPECT_EQ(log.contains("start: removed an empty file Kelbo had put where a name was to go"), !c.dst_after);
  }
}

TEST_F(Settle, AnUndoCutShortLosesTheEmptyFileThatHeldItsTarget) {
  auto moved = tmp.write("Documents/plan.docx", "12345");
  auto target = tmp.write("Downloads/plan.docx", "");
  auto id = add_op("move", target, moved, "done", target);
  record_placeholder(db, id, {target, moved});

  EXPECT_EQ(settle(), 0);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(read_all(moved), "12345");
  EXPECT_EQ(op(id).status, "done");
  auto query = db.prepare("SELECT undone_to IS NULL AND placeholders IS NULL FROM ops");
  ASSERT_TRUE(query && query->step().value());
  EXPECT_EQ(query->integer(0).value(), 1) << "the entry can be undone again";
}

TEST_F(Settle, UndosOfEveryKindCutShortAreMarkedWhenTheDiskShowsTheirStep) {
  // Each undo notes that it is under way (and where the file goes) before its file step; an exit
  // came before its final mark, after the step or before it.
  struct Case {
    const char* what;
    const char* kind;
    bool step_taken;
    const char* status;
  };
  const Case cases[] = {
      {"a file back from the Recycle Bin", "recycle", true, "undone"},
      {"a file still in the Recycle Bin", "recycle", false, "done"},
      {"a file of another size where the restore was to land", "recycle", false, "done"},
      {"a template copy sent to the Recycle Bin", "copy", true, "undone"},
      {"a template copy still there", "copy", false, "done"},
      {"a new folder removed", "newFolder", true, "undone"},
      {"a new folder still there", "newFolder", false, "done"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = tmp / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    const auto file = folder / "plan.docx";
    const std::string kind = c.kind;
    std::optional<fs::path> going_to;
    std::int64_t id = 0;
    if (kind == "recycle") {
      id = add_op(kind, file, file, "done");
      ASSERT_TRUE(db_execute(db, "UPDATE ops SET size = 5, recycled_at = 100 WHERE id = ?1", {id}));
      going_to = file;
      if (c.step_taken) std::ofstream(file) << "12345";
      if (std::string_view(c.what).find("another size") != std::string_view::npos) std::ofstream(file) << "123";
    } else if (kind == "copy") {
      id = add_op(kind, tmp / "shelf/plan.docx", file, "done");
      if (!c.step_taken) std::ofstream(file) << "12345";
      index(file);
    } else {
      id = add_op(kind, file, std::nullopt, "done");
      if (!c.step_taken) fs::create_directory(file);
    }
    ASSERT_TRUE(db_execute(db, "UPDATE ops SET undoing = 1, undone_to = ?2 WHERE id = ?1",
                           {id, going_to ? sqlite::Param(going_to->string()) : sqlite::Param(nullptr)}));
    const bool file_before = fs::exists(file);

    EXPECT_EQ(settle(), c.status == std::string("undone") ? 1 : 0);
    EXPECT_EQ(op(id).status, c.status);
    auto query = db.prepare("SELECT undoing, COALESCE(undone_to, '') FROM ops WHERE id = ?1");
    ASSERT_TRUE(query->bind(1, id) && query->step().value());
    EXPECT_EQ(query->integer(0).value(), 0) << "no undo is under way any more";
    EXPECT_EQ(query->text(1).value(), c.status == std::string("done") || !going_to ? "" : going_to->string());
    EXPECT_EQ(fs::exists(file), file_before) << "settling leaves the file where it is";
    if (kind == "copy") EXPECT_EQ(indexed_paths().empty(), c.step_taken) << "the copy's rows go with it";
    ASSERT_TRUE(db.exec("DELETE FROM files; DELETE FROM files_fts;"));
  }
}

TEST_F(Settle, AnUndoOfAChangeOfCapitalsCutShortBetweenItsStepsPutsTheFileBackUnderTheNameTheEntrySays) {
  // The undo of a rename of plan.docx to Plan.docx took the file to its hidden name and the exit
  // came before the second step. The file comes back as Plan.docx, or beside it when that name is
  // taken (and the entry follows), and can be undone again.
  struct Case {
    const char* what;
    bool recorded;     // the hidden name is in the entry (older entries lack it)
    bool name_taken;   // another file has taken Plan.docx meanwhile
    const char* back;  // where the file is afterwards
  };
  const Case cases[] = {
      {"recorded", true, false, "Plan.docx"},
      {"recorded, its name taken", true, true, "Plan (2).docx"},
      {"written by an older version", false, false, "Plan.docx"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = tmp / ("case" + std::to_string(n++));
    const auto hidden = folder / ".kelbo-rename-Plan.docx";
    tmp.write(fs::relative(hidden, tmp.path()).string(), "12345");
    if (c.name_taken) tmp.write(fs::relative(folder / "Plan.docx", tmp.path()).string(), "hers");
    auto id = add_op("rename", folder / "plan.docx", folder / "Plan.docx", "done", folder / "plan.docx");
    ASSERT_TRUE(db_execute(db, "UPDATE ops SET undoing = 1, hidden_path = ?2 WHERE id = ?1",
                           {id, c.recorded ? sqlite::Param(hidden.string()) : sqlite::Param(nullptr)}));

    EXPECT_EQ(settle(), 0);
    EXPECT_EQ(read_all(folder / c.back), "12345");
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_FALSE(fs::exists(folder / "plan.docx"));
    EXPECT_EQ(op(id).status, "done");
    EXPECT_EQ(op(id).dst, (folder / c.back).string());
    if (c.name_taken) EXPECT_EQ(read_all(folder / "Plan.docx"), "hers");
  }
}

TEST_F(Settle, AnUndoOfAnotherChangeTakesNoHiddenFileBesideItForItsOwn) {
  // Only a change of capitals goes through a hidden name; a file of that name beside the target of
  // a move is someone else's.
  auto moved = tmp.write("Documents/plan.docx", "12345");
  auto hers = tmp.write("Documents/.kelbo-rename-plan.docx", "hers");
  auto id = add_op("move", tmp / "Downloads/plan.docx", moved, "done", tmp / "Downloads/plan.docx");
  ASSERT_TRUE(db_execute(db, "UPDATE ops SET undoing = 1 WHERE id = ?1", {id}));

  EXPECT_EQ(settle(), 0);
  EXPECT_EQ(read_all(hers), "hers");
  EXPECT_EQ(read_all(moved), "12345");
  EXPECT_EQ(op(id).dst, moved.string());
  EXPECT_EQ(op(id).status, "done");
}

TEST_F(Settle, AnEntryThatCannotBeWrittenIsLoggedAndLeftForTheNextStart) {
  auto moved = tmp.write("Documents/a.docx");
  auto stuck = add_op("move", tmp / "Downloads/a.docx", moved);
  auto other = add_op("recycle", tmp / "Downloads/gone.pdf", std::nullopt);
  ASSERT_TRUE(db.exec(fmt::format("CREATE TRIGGER refuse BEFORE UPDATE ON ops WHEN old.id = {} "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                  stuck)));
  testing::LogCapture log;
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(op(stuck).status, "pending");
  EXPECT_EQ(op(other).status, "done");
  EXPECT_TRUE(log.contains(fmt::format("start: change {} Kelbo was closed in the middle of could not be settled: {}",
                                       stuck, messages::kDbWrite)));
}

TEST_F(Settle, AnEntryWhoseDriveIsNotMountedWaitsForItUntouched) {
  // A move onto a stick that had finished on disk, and an undo cut short: the stick is out now,
  // so "nothing at either path" says nothing of how far they came.
  const fs::path stick = "/kelbo-test-no-such-mount/STICK";
  const auto file = tmp / "Documents/plan.docx";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "plan";
  const auto moved = add_op("move", file, stick / "Lessons/plan.docx");
  const auto undoing = add_op("rename", stick / "a.docx", stick / "A.docx", "done", stick / "a.docx");
  const auto mine = add_op("move", file, tmp / "Documents/Lessons/plan.docx");
  for (auto id : {moved, undoing})
    ASSERT_TRUE(db_execute(db, "UPDATE ops SET drives = ?2 WHERE id = ?1", {id, R"(["/", ")" + stick.string() + R"("])"}));
  ASSERT_TRUE(db_execute(db, "UPDATE ops SET drives = '[\"/\"]' WHERE id = ?1", {mine}));

  testing::LogCapture log;
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(op(mine).status, "failed") << "an entry on drives that are there is settled as ever";
  for (auto id : {moved, undoing}) EXPECT_EQ(op(id).waiting_for, stick.string());
  EXPECT_EQ(op(moved).status, "pending");
  EXPECT_EQ(op(undoing).status, "done");
  auto undone_to = db.prepare(fmt::format("SELECT undone_to FROM ops WHERE id = {}", undoing));
  EXPECT_EQ(collect_text_column(*undone_to).value(), std::vector<std::string>{(stick / "a.docx").string()});
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(log.contains(fmt::format("start: change {} waits for a drive or folder Kelbo cannot reach now", moved)));

  // The pass run when a drive is plugged in looks at the waiting entries only, and they wait on.
  const auto later = add_op("move", tmp / "Documents/other.docx", tmp / "Documents/Lessons/other.docx");
  const AppState running(Roots{}, tmp.path(), std::move(db), StartOutcomes{});
  auto again = ops::settle_waiting(running, *trash);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, 0);
  auto journal = lock_db(running);
  EXPECT_EQ(load_op(*journal, later).value().value().status, "pending")
      << "a change under way is not settled while the program runs";
  EXPECT_EQ(load_op(*journal, moved).value().value().status, "pending");
}

TEST_F(Settle, AnEntryOfAnOlderVersionWithoutItsDrivesIsSettledByWhatTheDiskShows) {
  const auto gone = add_op("move", tmp / "Documents/a.docx", tmp / "Documents/Lessons/a.docx");
  EXPECT_EQ(settle(), 1);
  EXPECT_EQ(op(gone).status, "failed");
  EXPECT_EQ(op(gone).waiting_for, std::nullopt);
}

TEST_F(Settle, NothingToSettleSaysNothing) {
  add_op("move", tmp / "a.docx", tmp / "b.docx", "done");
  add_op("move", tmp / "c.docx", tmp / "d.docx", "failed");
  testing::LogCapture log;
  EXPECT_EQ(settle(), 0);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Settle, AJournalThatCannotBeReadIsAnError) {
  ASSERT_TRUE(db.exec("DROP TABLE ops"));
  auto settled = ops::start(db, *trash);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().kind, ErrorCode::Db);
  EXPECT_EQ(settled.error().message, messages::kDbRead);
}

}  // namespace
}  // namespace kelbo
