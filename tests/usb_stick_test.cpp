// Moves, renames (a change of capitals among them) and their undo on real USB sticks: FAT and
// exFAT images mounted with the FUSE drivers. These drives keep no Unix permissions, no user
// attributes and no hard links, refuse the no-replace rename and ignore letter case; none of that
// may fail a move, and every undo must bring the file back across the drive's edge. Then the same
// changes killed at each of their system calls on these drives and on ext4, and settled at the
// next start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "ops/activity.hpp"
#include "ops/moves.hpp"
#include "ops/recycle.hpp"
#include "ops/rename.hpp"
#include "ops/settle.hpp"
#include "ops/undo.hpp"
#include "support/crash_point.hpp"
#include "support/data_home.hpp"
#include "support/file_systems.hpp"
#include "support/ops_fixture.hpp"
#include "support/recycle_bin_probe.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using Kind = testing::LoopMount::Kind;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

class UsbStick : public testing::OpsTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    if (!stick.ready()) GTEST_SKIP() << stick.why_not();
    use_roots(roots({stick.path()}));
  }

  Op last_entry() { return journal().back(); }

  testing::LoopMount stick{tmp / "USB", GetParam()};
  fs::path trash = testing::empty_test_trash();
  testing::RecycleBinProbe bin;
};

TEST_P(UsbStick, MoveRenameChangeOfCapitalsAndUndoEachStep) {
  auto file = tmp.write("Downloads/plan.docx", "lesson plan");
  if (testing::user_xattrs_supported(downloads))
    testing::set_xattr(file, "user.xdg.origin.url", "https://mail.google.com/x");
  const bool stamped = testing::user_xattrs_supported(downloads);

  auto moved = move_one(*state, file.string(), (stick.path() / "Lessons").string(), OpKind::Move, std::nullopt);
  ASSERT_TRUE(moved) << moved.error().message;
  const auto on_stick = stick.path() / "Lessons/plan.docx";
  EXPECT_EQ(*moved, on_stick);
  EXPECT_EQ(read_text(on_stick), "lesson plan");
  EXPECT_FALSE(fs::exists(file));
  auto move_entry = last_entry();
  EXPECT_EQ(move_entry.status, "done");
  EXPECT_EQ(move_entry.stamp_lost, stamped);

  auto renamed = rename_file(*state, on_stick.string(), "Plan final", false);
  ASSERT_TRUE(renamed) << renamed.error().message;
  const auto named = stick.path() / "Lessons/Plan final.docx";
  EXPECT_EQ(*renamed, named.string());
  auto rename_entry = last_entry();

  // Only the capitals change: the drive finds the file itself under the new name.
  auto capitals = rename_file(*state, named.string(), "PLAN FINAL", false);
  ASSERT_TRUE(capitals) << capitals.error().message;
  EXPECT_EQ(names_in(stick.path() / "Lessons"), std::vector<std::string>{"PLAN FINAL.docx"});
  auto capitals_entry = last_entry();
  EXPECT_EQ(capitals_entry.status, "done");
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{(stick.path() / "Lessons/PLAN FINAL.docx").string()});

  // Undone newest first, each back to where it was; the last one across the drive's edge.
  ASSERT_TRUE(undo(*state, bin, capitals_entry.id));
  EXPECT_EQ(names_in(stick.path() / "Lessons"), std::vector<std::string>{"Plan final.docx"});
  ASSERT_TRUE(undo(*state, bin, rename_entry.id));
  EXPECT_EQ(names_in(stick.path() / "Lessons"), std::vector<std::string>{"plan.docx"});
  auto back = undo(*state, bin, move_entry.id);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(read_text(file), "lesson plan");
  EXPECT_TRUE(names_in(stick.path() / "Lessons").empty());
  for (const auto& entry : journal()) EXPECT_EQ(entry.status, "undone") << entry.id;
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{file.string()});
}

TEST_P(UsbStick, ATakenNameOnTheStickIsNeverReplaced) {
  auto file = tmp.write("Downloads/Plan.docx", "new");
  fs::create_directories(stick.path() / "Lessons");
  std::ofstream(stick.path() / "Lessons/plan.docx") << "hers";  // the same name to this drive

  auto moved = move_one(*state, file.string(), (stick.path() / "Lessons").string(), OpKind::Move, std::nullopt);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(*moved, stick.path() / "Lessons/Plan (2).docx");
  EXPECT_EQ(read_text(stick.path() / "Lessons/plan.docx"), "hers");
  EXPECT_EQ(read_text(*moved), "new");
}

TEST_P(UsbStick, ChangesOfCapitalsCutShortAreSettledAtTheNextStart) {
  // One finished before its entry was closed: the old name still answers, the listing tells.
  std::ofstream(stick.path() / "PLAN.docx") << "finished";
  // One cut short between its two steps: the file waits under the hidden name.
  std::ofstream(stick.path() / ".kelbo-rename-notes.docx") << "waiting";
  // One cut short before its second rename, its empty file not recorded (an older entry): the
  // empty new name is no proof of the change, and the file comes back into sight beside it.
  std::ofstream(stick.path() / "QUIZ.docx");
  std::ofstream(stick.path() / ".kelbo-rename-quiz.docx") << "questions";
  {
    auto db = lock_db(*state);
    auto finished = begin_op(*db, OpKind::Rename, stick.path() / "plan.docx", stick.path() / "PLAN.docx", false, {});
    auto cut_short = begin_op(*db, OpKind::Rename, stick.path() / "notes.docx", stick.path() / "Notes.docx", false, {});
    auto unrecorded = begin_op(*db, OpKind::Rename, stick.path() / "quiz.docx", stick.path() / "QUIZ.docx", false, {});
    ASSERT_TRUE(finished && cut_short && unrecorded);
    auto settled = ops::start(*db, bin);
    ASSERT_TRUE(settled) << settled.error().message;
    EXPECT_EQ(*settled, 3);
  }
  auto entries = journal();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].status, "done");
  EXPECT_EQ(entries[1].status, "failed");
  EXPECT_EQ(entries[2].status, "failed");
  EXPECT_EQ(names_in(stick.path()),
            (std::vector<std::string>{"PLAN.docx", "QUIZ.docx", "notes.docx", "quiz (2).docx"}));
  EXPECT_EQ(read_text(stick.path() / "notes.docx"), "waiting");
  EXPECT_EQ(read_text(stick.path() / "quiz (2).docx"), "questions");
}

TEST_P(UsbStick, ChangesKilledBeforeTheirRenameLeaveTheFileWholeAndNoEmptyNameBehind) {
  // These drives rename without replacing only onto an empty file made first to hold the name.
  // A kill before the rename that was to replace it leaves that empty file (and, in the middle of
  // a change of capitals, the content under the hidden name): settling puts the file back whole,
  // under its own visible name, and removes the empty file it had made.
  struct Case {
    const char* what;
    const char* folder;  // on the stick, or "Documents"
    std::vector<std::string> change;  // after the file's path
    int rename;                       // the renameat the kill comes before
    std::vector<std::string> stick_names;  // what the case's folder on the stick holds afterwards
  };
  const Case cases[] = {
      {"a rename", "rename", {"rename", "Report final"}, 1, {"report.docx"}},
      {"a change of capitals, first step", "capitals1", {"rename", "REPORT"}, 1, {"report.docx"}},
      {"a change of capitals, second step", "capitals2", {"rename", "REPORT"}, 2, {"report.docx"}},
      {"a move within the stick", "within", {"move", "Archive"}, 1, {"Archive", "report.docx"}},
      {"a move onto the stick", "Documents", {"move", "onto"}, 1, {}},
  };
  const std::string content(3200, 'r');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CrashPoint crash("renameat", c.rename);
    if (!crash.ready()) GTEST_SKIP() << crash.why_not();
    const bool from_documents = c.folder == std::string("Documents");
    const auto folder = from_documents ? documents : stick.path() / c.folder;
    const auto file = folder / "report.docx";
    fs::create_directories(folder);
    std::ofstream(file) << content;
    const auto on_stick = stick.path() / (from_documents ? c.change[1] : c.folder);
    std::vector<std::string> change = {c.change[0], file.string(),
                                       c.change[0] == "move" ? (on_stick / c.change[1]).string() : c.change[1]};
    if (from_documents) change[2] = on_stick.string();

    ASSERT_TRUE(crash.run_until_killed(
        testing::change_step((tmp / "data").string(), documents.string(), stick.path().string(), change)));
    ASSERT_EQ(last_entry().status, "pending");
    {
      auto db = lock_db(*state);
      ASSERT_TRUE(ops::start(*db, bin));
    }
    EXPECT_EQ(last_entry().status, "failed");
    EXPECT_TRUE(read_text(file) == content) << read_text(file).size() << " bytes";
    fs::create_directories(on_stick);
    EXPECT_EQ(names_in(on_stick), c.stick_names);
    if (c.change[0] == "move" && !from_documents) EXPECT_TRUE(names_in(on_stick / c.change[1]).empty());
  }
}

TEST_P(UsbStick, AFileSentToTheSticksTrashComesBackOnUndo) {
  bin.drive_tops = {stick.path()};
  auto file = stick.path() / "Lessons/plan.docx";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "lesson plan";

  auto sent = recycle(*state, bin, std::vector<std::string>{file.string()});
  ASSERT_TRUE(sent) << sent.error().message;
  ASSERT_EQ(sent->entries.size(), 1u);
  ASSERT_EQ(sent->entries.front().status, "done") << sent->entries.front().message.value_or("");
  EXPECT_FALSE(fs::exists(file));

  auto back = undo(*state, bin, sent->entries.front().id);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(read_text(file), "lesson plan");
  EXPECT_EQ(last_entry().status, "undone");
  EXPECT_EQ(names_in(stick.path() / "Lessons"), std::vector<std::string>{"plan.docx"});
}

INSTANTIATE_TEST_SUITE_P(FatAndExfat, UsbStick, ::testing::Values(Kind::Fat, Kind::Exfat),
                         [](const auto& info) { return info.param == Kind::Fat ? "Fat" : "Exfat"; });

// A change or its undo killed before each system call that can leave something different on disk,
// on every drive a teacher plugs in (FAT and exFAT through their FUSE drivers, and ext4), then
// settled by the next start: the document's bytes are once under a visible name, nothing Kelbo made
// on the way is left, and the journal says where the file is, so that what Activity offers works.
enum class Change { MoveOnto, Capitals, Recycle, UndoMove, UndoCapitals, UndoRecycle };

std::string change_name(Change change) {
  switch (change) {
    case Change::MoveOnto: return "MoveOnto";
    case Change::Capitals: return "Capitals";
    case Change::Recycle: return "Recycle";
    case Change::UndoMove: return "UndoMove";
    case Change::UndoCapitals: return "UndoCapitals";
    case Change::UndoRecycle: return "UndoRecycle";
  }
  return "";
}

std::string drive_name(Kind kind) { return kind == Kind::Fat ? "Fat" : kind == Kind::Exfat ? "Exfat" : "Ext4"; }

class KilledMidway : public testing::OpsTest, public ::testing::WithParamInterface<std::tuple<Kind, Change>> {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    if (!drive.ready()) GTEST_SKIP() << drive.why_not();
    bin.drive_tops = {drive.path()};
    original = documents / "report.txt";
  }

  Change change() const { return std::get<1>(GetParam()); }

  // Every trial starts from an empty journal, empty folders and empty trashes, so that the change
  // makes the very calls the points were counted on.
  void start_trial() {
    state.reset();
    fs::remove_all(tmp / "data");
    for (const auto& folder : {documents, drive.path()})
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "lost+found") fs::remove_all(entry.path());
    testing::empty_test_trash();
    use_roots(roots({drive.path()}));
  }

  // Makes the change the trial undoes (none for a move or a rename); answers the change to kill.
  std::vector<std::string> prepare() {
    const bool on_drive = change() != Change::MoveOnto && change() != Change::UndoMove;
    const auto file = on_drive ? lessons / "report.txt" : original;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << kContent;
    std::int64_t id = 0;
    switch (change()) {
      case Change::MoveOnto:
        return step({"move", file.string(), lessons.string()});
      case Change::Capitals:
        return step({"rename", file.string(), "REPORT"});
      case Change::Recycle:
        return step({"recycle", file.string()});
      case Change::UndoMove:
        EXPECT_TRUE(move_one(*state, file.string(), lessons.string(), OpKind::Move, std::nullopt));
        id = last_entry().id;
        break;
      case Change::UndoCapitals:
        EXPECT_TRUE(rename_file(*state, file.string(), "REPORT", false));
        id = last_entry().id;
        break;
      case Change::UndoRecycle: {
        auto sent = recycle(*state, bin, std::vector<std::string>{file.string()});
        EXPECT_TRUE(sent && sent->entries.size() == 1 && sent->entries.front().status == "done");
        id = last_entry().id;
        break;
      }
    }
    EXPECT_EQ(last_entry().status, "done");
    return step({"undo", std::to_string(id)});
  }

  std::vector<std::string> step(std::vector<std::string> change) {
    return testing::change_step((tmp / "data").string(), documents.string(), drive.path().string(), std::move(change));
  }

  // The failed assertions of the running test so far.
  static int failures() {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int part = 0; part < result->total_part_count(); ++part) failed += result->GetTestPartResult(part).failed();
    return failed;
  }

  Op last_entry() {
    auto entries = journal();
    return entries.empty() ? Op{} : entries.back();
  }

  // Every file under a name she can see, with its bytes: the roots but the drive's trash folder
  // (and ext4's lost+found). Names as the folders list them, capitals as they are.
  std::map<std::string, std::string> visible_files() {
    std::map<std::string, std::string> files;
    for (const auto& root : {documents, drive.path()}) {
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with(".Trash") || name == "lost+found")) {
          it.disable_recursion_pending();
          continue;
        }
        if (it->is_directory()) continue;
        const auto bytes = read_text(it->path());
        files[it->path().string()] = bytes == kContent ? "the document" : std::to_string(bytes.size()) + " other bytes";
      }
    }
    return files;
  }

  // The info files of the trashes that name no item: what a restore cut short could leave.
  std::vector<std::string> info_files_without_their_item() {
    std::vector<std::string> orphans;
    for (const auto& trash : {testing::test_data_home() / "Trash", drive.path() / (".Trash-" + std::to_string(::getuid()))}) {
      std::error_code no_trash;
      for (const auto& info : fs::directory_iterator(trash / "info", no_trash)) {
        const auto item = trash / "files" / info.path().stem();
        if (!fs::exists(fs::symlink_status(item))) orphans.push_back(info.path().string());
      }
    }
    return orphans;
  }

  void expect_only(const fs::path& where) {
    EXPECT_EQ(visible_files(), (std::map<std::string, std::string>{{where.string(), "the document"}}));
  }

  // Every column of every entry, but the note of what it waits for.
  std::vector<std::string> journal_rows() {
    return texts(
        "SELECT quote(id) || quote(kind) || quote(src) || quote(dst) || quote(status) || quote(message) || "
        "quote(undone_to) || quote(undone_at) || quote(undoing) || quote(made_copy) || quote(placeholders) || "
        "quote(hidden_path) || quote(drives) FROM ops ORDER BY id");
  }

  // With the drive out, the next start leaves every entry as it is: one the exit cut short waits
  // for the drive, Activity shows it so, and its Undo is refused rather than guessed.
  void expect_waiting_for_the_drive() {
    const auto before = journal_rows();
    {
      auto db = lock_db(*state);
      auto settled = ops::start(*db, bin);
      ASSERT_TRUE(settled) << settled.error().message;
      EXPECT_EQ(*settled, 0);
    }
    EXPECT_EQ(journal_rows(), before) << "an entry was settled without its drive";
    const auto half_done = texts(
        "SELECT CAST(id AS TEXT) FROM ops WHERE status = 'pending' OR (status = 'done' AND (undoing = 1 OR "
        "undone_to IS NOT NULL))");
    std::vector<std::string> waits_for_the_drive;
    for (const auto& id : half_done) waits_for_the_drive.push_back(id + " " + drive.path().string());
    EXPECT_EQ(texts("SELECT id || ' ' || waiting_for FROM ops WHERE waiting_for IS NOT NULL"), waits_for_the_drive);
    auto listed = list_activity(*state);
    ASSERT_TRUE(listed);
    for (const auto& id : half_done) {
      auto shown = std::ranges::find(*listed, std::stoll(id), &Op::id);
      ASSERT_NE(shown, listed->end()) << "Activity does not show change " << id;
      EXPECT_EQ(shown->waiting_for, drive.path().string());
      auto again = undo(*state, bin, shown->id);
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().message, messages::kChangeWaitsForDrive);
    }
  }

  // Where the file must be for the entry's status; for a change that Activity still offers to
  // undo, that Undo works and the file goes back. What settles is what the program runs: the
  // start, or the pass when a drive is plugged in.
  enum class Settling { AtStart, DrivePluggedIn };
  void expect_settled(Settling settling = Settling::AtStart) {
    const auto settled = settling == Settling::DrivePluggedIn ? ops::settle_waiting(*state, bin) : [&] {
      auto db = lock_db(*state);
      return ops::start(*db, bin);
    }();
    ASSERT_TRUE(settled) << settled.error().message;
    EXPECT_EQ(texts("SELECT CAST(count(*) AS TEXT) FROM ops WHERE status = 'pending' OR (status = 'done' AND "
                    "(undoing = 1 OR undone_to IS NOT NULL))"),
              std::vector<std::string>{"0"})
        << "an entry is left half way";
    const auto entry = last_entry();
    SCOPED_TRACE("the entry is " + entry.status);
    // Kelbo's own restore leaves no note of nothing in the trash; what the desktop's send left
    // half written, the trash's listing passes over.
    if (change() == Change::UndoRecycle)
      EXPECT_EQ(info_files_without_their_item(), std::vector<std::string>{}) << "the trash keeps an info file of nothing";
    if (change() == Change::Recycle)
      EXPECT_EQ(std::ranges::count(bin.list().items, "report.txt", &platform::TrashItem::name), entry.status == "done");
    const auto capitals = lessons / "REPORT.txt";
    const auto moved = lessons / "report.txt";
    if (change() == Change::MoveOnto) return expect_only(entry.status == "done" ? moved : original);
    if (change() == Change::Capitals) return expect_only(entry.status == "done" ? capitals : moved);
    if (change() == Change::Recycle && entry.status != "done") return expect_only(moved);
    const auto done_at = change() == Change::UndoCapitals ? capitals : moved;
    const auto undone_at = change() == Change::UndoMove ? original : moved;
    if (entry.status == "undone") return expect_only(undone_at);
    ASSERT_EQ(entry.status, "done");
    if (change() == Change::UndoRecycle || change() == Change::Recycle)
      EXPECT_TRUE(visible_files().empty()) << "the file is in the trash";
    else
      expect_only(done_at);
    SCOPED_TRACE("and undone again");
    auto again = undo(*state, bin, entry.id);
    ASSERT_TRUE(again) << again.error().message;
    expect_only(undone_at);
  }

  inline static const std::string kContent = std::string(3000, 'r') + " the end";
  testing::LoopMount drive{tmp / "Drive", std::get<0>(GetParam())};
  testing::RecycleBinProbe bin;
  fs::path lessons = drive.path() / "Lessons";
  fs::path original;
};

TEST_P(KilledMidway, AtEveryPointTheNextStartLeavesTheFileOnceWhereTheJournalSays) {
  if (testing::CrashPoint strace("openat", 1); !strace.ready()) GTEST_SKIP() << strace.why_not();
  start_trial();
  std::string why_not;
  const auto points = testing::kill_points(testing::calls_of_change(prepare(), why_not));
  ASSERT_TRUE(why_not.empty()) << why_not;
  ASSERT_FALSE(points.empty());
  {
    SCOPED_TRACE("run to its end");
    const bool undoes = change() != Change::MoveOnto && change() != Change::Capitals && change() != Change::Recycle;
    EXPECT_EQ(last_entry().status, undoes ? "undone" : "done");
    expect_settled();
  }
  // Kelbo may start again at once, while the system still knows the drive's files as the killed
  // change left them, after the stick was pulled out and plugged in again, or while the stick is
  // out (a start at login before the desktop mounted it), settling once it is plugged in.
  enum class Restart { AtOnce, DrivePluggedInAgain, DriveOutThenIn };
  constexpr Restart kRestarts[] = {Restart::AtOnce, Restart::DrivePluggedInAgain, Restart::DriveOutThenIn};
  int failed = 0;
  for (const auto& point : points) {
    for (const auto restart : kRestarts) {
      SCOPED_TRACE(point.line.substr(0, 300) + (restart == Restart::DrivePluggedInAgain ? ", the drive plugged in again"
                                                : restart == Restart::DriveOutThenIn   ? ", with the drive out, then in"
                                                                                       : ""));
      const testing::CrashPoint crash(point.name, point.nth);
      const int failures_before = failures();
      start_trial();
      ASSERT_TRUE(crash.run_until_killed(prepare())) << "the change no longer makes this call";
      if (restart == Restart::DrivePluggedInAgain) ASSERT_TRUE(drive.plug_in_again());
      if (restart == Restart::DriveOutThenIn) {
        ASSERT_TRUE(drive.take_out());
        expect_waiting_for_the_drive();
        ASSERT_TRUE(drive.plug_in());
        expect_settled(Settling::DrivePluggedIn);
      } else {
        expect_settled();
      }
      failed += failures() > failures_before;
    }
  }
  std::cout << "[ note ] " << points.size() << " points, " << failed << " of " << std::size(kRestarts) * points.size()
            << " trials failed\n";
}

INSTANTIATE_TEST_SUITE_P(EveryDrive, KilledMidway,
                         ::testing::Combine(::testing::Values(Kind::Fat, Kind::Exfat, Kind::Ext4),
                                            ::testing::Values(Change::MoveOnto, Change::Capitals, Change::Recycle,
                                                              Change::UndoMove, Change::UndoCapitals,
                                                              Change::UndoRecycle)),
                         [](const auto& info) {
                           return drive_name(std::get<0>(info.param)) + change_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace kelbo
