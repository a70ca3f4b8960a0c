// Using a template on real files in temp roots, with the clock and the time zone pinned: where
// the dated copy lands and under which name, what the journal and the index say afterwards, what
// each failure answers and leaves behind, and how the copy is undone.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "ops/journal.hpp"
#include "ops/settle.hpp"
#include "support/crash_point.hpp"
#include "support/data_home.hpp"
#include "support/desktop_fakes.hpp"
#include "support/file_systems.hpp"
#include "support/log_capture.hpp"
#include "support/ops_fixture.hpp"
#include "support/recycle_bin_probe.hpp"
#include "templates/shelf.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// 2025-06-14 10:00 in Manila (UTC+8).
constexpr std::int64_t kJune14 = 1749866400;
// 2025-07-01 00:30 in Manila, still 30 June in UTC.
constexpr std::int64_t kJuly1JustAfterMidnight = 1751301000;

// Binary mode keeps the bytes unchanged for comparison. A file that cannot be opened gives an
// empty string, so a missing file shows up as a mismatch with the expected text.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tests reach the code in two ways: use() calls use_template directly with a pinned time, and
// call() goes through the command layer. Both end at the same fake opener, so its requests can be
// checked either way.
class UseTemplate : public testing::OpsTest {
 protected:
  // In the POSIX form of TZ the sign is reversed: PHT-8 means eight hours ahead of UTC. tzset
  // makes the C library take up the new value.
  void SetUp() override {
    OpsTest::SetUp();
    ::setenv("TZ", "PHT-8", 1);
    ::tzset();
    // The context keeps plain pointers to the fixture's own members, which is what call() works
    // with; use() hands the opener over itself.
    context.opener = &opener;
    context.recycle_bin = &bin;
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would run in Manila time
    // without this. A zone that was not set is removed again, not set to an empty text.
    if (old_zone_)
      ::setenv("TZ", old_zone_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // Puts a file on the shelf and answers the entry's id.
  std::int64_t shelve(const fs::path& master) {
    // EXPECT and not ASSERT, because ASSERT can only return from a void function. After a failed
    // call the code goes on to read the id from the failed answer.
    commands::Answer added = call("add_template", {{"path", master.string()}});
    EXPECT_TRUE(added.ok) << added.value;
    return added.value["id"];
  }

  // The time is a parameter here, so the dates in names are known beforehand; the command takes
  // only the id.
  Result<TemplateCopy> use(std::int64_t id, std::int64_t now = kJune14) {
    return use_template(*state, opener, id, now);
  }

  fs::path school_files() const { return documents / "School Files"; }

  testing::FakeOpener opener;
  fs::path trash = testing::empty_test_trash();
  testing::RecycleBinProbe bin;

 private:
  // Read while the fixture is constructed, before SetUp overwrites TZ. The value is copied into a
  // string because the pointer from getenv may not survive a later setenv.
  std::optional<std::string> old_zone_ =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(UseTemplate, MakesADatedCopyInTheTypeAndMonthFolderThroughTheJournalAndOpensIt) {
  // The extension is upper case on purpose: the copy is expected with .docx, while the master
  // keeps its own name.
  tmp.write("Documents/Forms/Form 137.DOCX", "the master's text");
  fs::path master = documents / "Forms/Form 137.DOCX";
  std::int64_t id = shelve(master);

  auto copy = use(id);
  ASSERT_TRUE(copy) << copy.error().message;
  fs::path expected = school_files() / "Word/2025-06/Form 137 2025-06-14.docx";
  EXPECT_EQ(copy->path, expected.string());
  EXPECT_TRUE(copy->opened);
  EXPECT_EQ(template_copy_to_json(*copy), Json({{"path", expected.string()}, {"opened", true}}));
  EXPECT_EQ(read_text(expected), "the master's text");
  EXPECT_EQ(read_text(master), "the master's text");

  // A single entry describes the whole use, closed as done without a message. Its source and
  // destination are the full paths, which undo and the settling after a crash depend on.
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, "copy");
  EXPECT_EQ(ops[0].src, master.string());
  EXPECT_EQ(ops[0].dst, expected.string());
  EXPECT_EQ(ops[0].status, "done");
  EXPECT_EQ(ops[0].message, std::nullopt);
  EXPECT_FALSE(ops[0].automatic);
  EXPECT_EQ(ops[0].batch, std::nullopt);
  EXPECT_FALSE(ops[0].stamp_lost);

  // The master was written straight to the disk and no scan has run, so only the copy, which
  // use_template indexes itself, may appear.
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{expected.string()});
  EXPECT_EQ(opener.requests, (std::vector<testing::FakeOpener::Request>{{"open", expected.string()}}));
}

TEST_F(UseTemplate, ASchoolFilesFolderThatIsALinkTakesTheCopyThroughIt) {
  fs::path master = tmp.write("Documents/Forms/Form 137.docx", "form");
  fs::create_directories(tmp / "Shared drive/School Files");
  // The link stands in the place of School Files before the first use. The answered path keeps the
  // link's spelling, while the bytes are found in the folder it points to.
  fs::create_directory_symlink(tmp / "Shared drive/School Files", school_files());

  auto copy = use(shelve(master));
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(copy->path, (school_files() / "Word/2025-06/Form 137 2025-06-14.docx").string());
  EXPECT_EQ(read_text(tmp / "Shared drive/School Files/Word/2025-06/Form 137 2025-06-14.docx"), "form");
}

TEST_F(UseTemplate, TheCopyIsANewFileOfTodayWithoutTheMastersStamp) {
  fs::path master = tmp.write("Documents/Plan.docx");
  // The master is made 400 days old, so a copy that took over its time would fail the one-hour
  // check below by far.
  fs::last_write_time(master, fs::last_write_time(master) - std::chrono::hours(24 * 400));
  // Not every file system holds user attributes. Without them only the check of the stamp drops
  // out; the check of the time still runs.
  bool stamped = testing::user_xattrs_supported(documents);
  if (stamped) testing::set_xattr(master, "user.xdg.origin.url", "https://mail.example.com/");

  auto copy = use(shelve(master));
  ASSERT_TRUE(copy) << copy.error().message;
  // The pinned day only shapes the name. The file's time comes from the real clock, so it is
  // compared with now and not with kJune14.
  EXPECT_GT(fs::last_write_time(copy->path), fs::file_time_type::clock::now() - std::chrono::hours(1));
  if (stamped) {
    char value[64];
    // getxattr answers the length of the value, or -1 when the attribute is not there.
    EXPECT_LT(::getxattr(copy->path.c_str(), "user.xdg.origin.url", value, sizeof value), 0);
  }
}

TEST_F(UseTemplate, NamesFollowTheEntryTheExtensionAndTheLocalDay) {
  // Without an extension the file goes to Other and gets no dot at the end. Only the last
  // extension is split off, so "Form 137.final.docx" keeps ".final" before the date. The last case
  // is 16:30 on 30 June in UTC: a name built from UTC would say 2025-06-30 and land in the June
  // folder.
  struct Case {
    const char* master;
    std::int64_t now;
    const char* copy;  // below School Files
  } cases[] = {
      {"Documents/Notes", kJune14, "Other/2025-06/Notes 2025-06-14"},
      {"Documents/Budget 2025.XLSX", kJune14, "Excel/2025-06/Budget 2025 2025-06-14.xlsx"},
      {"Documents/Form 137.final.docx", kJune14, "Word/2025-06/Form 137.final 2025-06-14.docx"},
      {"Documents/Slides.pptx", kJuly1JustAfterMidnight, "PowerPoint/2025-07/Slides 2025-07-01.pptx"},
  };
  for (auto& c : cases) {
    auto copy = use(shelve(tmp.write(c.master)), c.now);
    ASSERT_TRUE(copy) << c.master << ": " << copy.error().message;
    EXPECT_EQ(copy->path, (school_files() / c.copy).string());
    EXPECT_TRUE(fs::is_regular_file(copy->path)) << c.copy;
  }
}

TEST_F(UseTemplate, EveryUseMakesItsOwnCopyAlsoWhenTwoRunAtOnce) {
  std::int64_t id = shelve(tmp.write("Documents/Form 137.docx"));
  std::vector<std::future<Result<TemplateCopy>>> uses;
  // std::launch::async forces a thread for each use; the default policy may put the work off until
  // get(), which would run them one after another. All three want the same dated name, so they
  // compete for it.
  for (int i = 0; i < 3; ++i) uses.push_back(std::async(std::launch::async, [&] { return use(id); }));
  std::vector<std::string> made;
  for (auto& future : uses) {
    auto copy = future.get();
    ASSERT_TRUE(copy) << copy.error().message;
    made.push_back(copy->path);
  }
  // Which thread gets the plain name is open, so the paths are sorted before comparing. A space
  // sorts before a dot, which puts "(2)" and "(3)" ahead of the plain name.
  std::ranges::sort(made);
  fs::path folder = school_files() / "Word/2025-06";
  EXPECT_EQ(made, (std::vector<std::string>{(folder / "Form 137 2025-06-14 (2).docx").string(),
                                            (folder / "Form 137 2025-06-14 (3).docx").string(),
                                            (folder / "Form 137 2025-06-14.docx").string()}));
  for (auto& op : journal()) EXPECT_EQ(op.status, "done");
}

TEST_F(UseTemplate, RefusalsBeforeTheCopyLeaveNoJournalEntryAndNoFolder) {
  tmp.write("Documents/Gone.docx");
  fs::path gone = documents / "Gone.docx";
  // The file has to exist while it is shelved; removing it afterwards leaves an entry that points
  // to nothing.
  std::int64_t gone_id = shelve(gone);
  fs::remove(gone);
  // canonical resolves links in the temp path, so the stored path and the one expected in the
  // error are spelled alike.
  fs::path elsewhere = fs::canonical(tmp.write("Elsewhere/Outside.docx"));
  std::int64_t outside_id = 0;
  {
    // Put on the shelf while its folder was a root, as an earlier run may have done.
    auto db = lock_db(*state);
    ASSERT_TRUE(db_execute(*db, "INSERT INTO templates(path, name, created_at) VALUES(?1, 'Outside', 1)",
                           {elsewhere.string()}));
    // The row id belongs to the connection's latest insert, so it is read while the lock is still
    // held. The braces then release the lock before use() goes to the same database.
    outside_id = db->last_insert_rowid();
  }
  struct Case {
    std::int64_t id;
    ErrorCode code;
    const char* message;
    std::optional<std::string> path;
  } cases[] = {
      {4242, ErrorCode::NotFound, messages::kTemplateNotOnShelf, std::nullopt},
      {gone_id, ErrorCode::NotFound, messages::kTemplateFileGone, gone.string()},
      {outside_id, ErrorCode::OutsideRoots, messages::kOutsideRoots, elsewhere.string()},
  };
  // An unknown id has no path to report; the other two refusals name the master that stood in the
  // way.
  for (auto& c : cases) {
    auto copy = use(c.id);
    ASSERT_FALSE(copy) << c.id;
    EXPECT_EQ(copy.error().kind, c.code) << c.id;
    EXPECT_EQ(copy.error().message, c.message) << c.id;
    EXPECT_EQ(copy.error().path, c.path) << c.id;
  }
  EXPECT_TRUE(journal().empty());
  EXPECT_FALSE(fs::exists(school_files() / "Word"));
  EXPECT_TRUE(opener.requests.empty());
}

TEST_F(UseTemplate, AShelfThatCannotBeReadAnswersThatTheTemplateIsNotOnIt) {
  // The failed read is not passed on as a database error: the caller gets the same answer as for
  // an unknown id.
  run("DROP TABLE templates");
  auto copy = use(1);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(copy.error().message, messages::kTemplateNotOnShelf);
  EXPECT_EQ(copy.error().path, std::nullopt);
}

TEST_F(UseTemplate, WithoutADocumentsFolderThereIsNoSchoolFiles) {
  fs::path master = tmp.write("Desktop/Form.docx");
  // Only Documents is taken away. The master lies on the Desktop, which is still a root, so the
  // refusal comes from the missing destination and not from the master's place.
  Roots without_documents = roots();
  without_documents.documents.reset();
  use_roots(without_documents);
  auto copy = use(shelve(master));
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::NotFound);
  EXPECT_EQ(copy.error().message, messages::kDocumentsNotFound);
  EXPECT_TRUE(journal().empty());
}

TEST_F(UseTemplate, AMonthFolderThatCannotBeMadeIsTheFileSystemsError) {
  std::int64_t id = shelve(tmp.write("Documents/Form.docx"));
  // The file takes the name of the type folder, so 2025-06 cannot be made below it. The folder is
  // made before the journal entry is opened, which is why the journal stays empty.
  tmp.write("Documents/School Files/Word", "a file where the folder should be");
  auto copy = use(id);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::NotFound);  // mkdir below a file: ENOTDIR
  EXPECT_EQ(copy.error().path, std::nullopt);
  EXPECT_TRUE(journal().empty());
}

TEST_F(UseTemplate, ACopyThatFailsLeavesAFailedEntryAndNoHalfFile) {
  // 20 MiB against a 16 MiB drive: the copy can begin but cannot end. The master lies outside the
  // mount and is unaffected by it.
  fs::path master = tmp.write("Documents/Big.docx", std::string(20 << 20, 'x'));
  std::int64_t id = shelve(master);
  testing::ScratchMount full(school_files(), "tmpfs");  // 16 MiB: too small for the master
  if (!full.ready()) GTEST_SKIP() << full.why_not();

  auto copy = use(id);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::Io);
  EXPECT_EQ(copy.error().message, messages::kDriveFull);
  EXPECT_EQ(copy.error().path, std::nullopt);

  fs::path target = school_files() / "Word/2025-06/Big 2025-06-14.docx";
  EXPECT_FALSE(fs::exists(target)) << "the half-written copy is taken away";
  EXPECT_TRUE(fs::is_directory(target.parent_path())) << "the month folder stays";
  // The entry was opened before the copying began, so the failure has a row to be written to. It
  // carries the same message as the answer, and the steps after the copy, indexing and opening, do
  // not happen.
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].status, "failed");
  EXPECT_EQ(ops[0].message, std::string(messages::kDriveFull));
  EXPECT_EQ(ops[0].dst, target.string());
  EXPECT_TRUE(indexed_paths().empty());
  EXPECT_TRUE(opener.requests.empty());
  EXPECT_EQ(fs::file_size(master), std::uintmax_t{20} << 20);
}

TEST_F(UseTemplate, ACopyCutShortByAKillIsSettledAsNotMadeAndLeavesNothingBehind) {
  testing::CrashPoint mid_copy("write", 8);  // a write takes 1 MiB: the 8th of the master's 32
  if (!mid_copy.ready()) GTEST_SKIP() << mid_copy.why_not();
  fs::path master = tmp.write("Documents/Term plan.docx", std::string(32 << 20, 'x'));
  std::int64_t id = shelve(master);

  // The kill ends a whole process, so the copy runs in one of its own, on the same data folder and
  // roots as this test.
  ASSERT_TRUE(mid_copy.run_until_killed(
      testing::change_step((tmp / "data").string(), documents.string(), desktop.string(), {"template", std::to_string(id)})));
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  // The entry is written before the first byte and closed after the last, so a kill in between
  // leaves it pending, with the destination needed for cleaning up.
  ASSERT_EQ(ops[0].status, "pending");
  const fs::path target = ops[0].dst.value_or("");
  {
    auto db = lock_db(*state);
    // This is the settling that a program start does: it closes the pending entry as failed and
    // removes the part that was written.
    ASSERT_TRUE(ops::start(*db, *testing::test_trash()));
  }

  ops = journal();
  EXPECT_EQ(ops[0].status, "failed");
  EXPECT_EQ(ops[0].message, std::string(messages::kClosedBeforeFinished));
  EXPECT_FALSE(fs::exists(target)) << fs::file_size(target) << " bytes of the copy";
  // Looking at the target alone would miss a part left under another name, so the whole month
  // folder must be empty.
  EXPECT_TRUE(fs::is_empty(target.parent_path())) << "no part of the copy stays";
  EXPECT_EQ(fs::file_size(master), std::uintmax_t{32} << 20);
}

TEST_F(UseTemplate, AJournalThatCannotBeWrittenStopsTheCopyBeforeItIsMade) {
  std::int64_t id = shelve(tmp.write("Documents/Form.docx"));
  // The trigger refuses each new row in ops. Since the entry comes before the copy, the refusal
  // must leave no file.
  run("CREATE TRIGGER refuse_ops BEFORE INSERT ON ops BEGIN SELECT RAISE(FAIL, 'refused'); END");
  auto copy = use(id);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::Db);
  EXPECT_EQ(copy.error().message, messages::kDbWrite);
  EXPECT_FALSE(fs::exists(school_files() / "Word/2025-06/Form 2025-06-14.docx"));
  EXPECT_TRUE(opener.requests.empty());
}

TEST_F(UseTemplate, AnEntryThatCannotBeClosedIsTheWriteErrorAndTheCopyStaysForTheNextStart) {
  std::int64_t id = shelve(tmp.write("Documents/Form.docx"));
  // Only updates are refused: the entry can be opened and the file copied, but the step from
  // pending to done fails.
  run("CREATE TRIGGER refuse_close BEFORE UPDATE ON ops BEGIN SELECT RAISE(FAIL, 'refused'); END");
  auto copy = use(id);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::Db);
  EXPECT_EQ(copy.error().message, messages::kDbWrite);
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].status, "pending");  // the settling at the next start finds the copy and closes it done
  EXPECT_TRUE(fs::exists(*ops[0].dst));
  EXPECT_TRUE(opener.requests.empty());
}

TEST_F(UseTemplate, AnIndexThatCannotTakeTheCopyIsTheErrorAndTheCopyIsNotOpened) {
  std::int64_t id = shelve(tmp.write("Documents/Form.docx"));
  // Indexing comes after the entry is closed, so the journal already says done when this insert is
  // refused. Opening comes last and is not reached.
  run("CREATE TRIGGER refuse_index BEFORE INSERT ON files BEGIN SELECT RAISE(FAIL, 'refused'); END");
  auto copy = use(id);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().kind, ErrorCode::Db);
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].status, "done");
  EXPECT_TRUE(fs::exists(*ops[0].dst));
  EXPECT_TRUE(opener.requests.empty());
}

TEST_F(UseTemplate, ACopyTheDesktopCannotOpenIsStillMadeAndSaysSo) {
  testing::LogCapture log;
  // The fake answers with this text as its refusal. The copy exists by then, so the result is a
  // success with opened false, and the reason goes only to the log.
  opener.refusal = "no program for this type";
  auto copy = use(shelve(tmp.write("Documents/Form.docx")));
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_FALSE(copy->opened);
  EXPECT_TRUE(fs::exists(copy->path));
  EXPECT_EQ(journal().at(0).status, "done");
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            std::vector<std::string>{"use_template: the copy could not be opened (no program for this type)"});
}

TEST_F(UseTemplate, TheCommandAnswersTheCopyAndIsRefusedWithoutAnId) {
  std::int64_t id = shelve(tmp.write("Documents/Form.docx"));
  commands::Answer answer = call("use_template", {{"id", id}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["opened"], true);
  fs::path copy = answer.value["path"].get<std::string>();
  EXPECT_TRUE(fs::is_regular_file(copy));
  // The command uses the real clock, so the month and the day are not known here. Two steps up
  // from the file skip the month folder and leave the type folder to compare.
  EXPECT_EQ(copy.parent_path().parent_path(), school_files() / "Word");

  answer = call("use_template", {{"id", 4242}});
  // An error without a path leaves the key out of the JSON altogether; it is not sent as null.
  EXPECT_EQ(answer.value, Json({{"code", "notFound"}, {"message", messages::kTemplateNotOnShelf}}));
  answer = call("use_template");
  EXPECT_FALSE(answer.ok);
  // A call without its argument is answered with a plain text, not with the object of code and
  // message that a refused use gives.
  EXPECT_TRUE(answer.value.is_string()) << answer.value;
}

TEST_F(UseTemplate, UndoSendsTheCopyToTheTrashAndLeavesTheMaster) {
  fs::path master = tmp.write("Documents/Form 137.docx", "master");
  auto copy = use(shelve(master));
  ASSERT_TRUE(copy) << copy.error().message;
  // Undo works by the id of the journal entry, not by the id of the template.
  std::int64_t op = journal().at(0).id;

  commands::Answer undone = call("undo", {{"id", op}});
  ASSERT_TRUE(undone.ok) << undone.value;
  EXPECT_FALSE(fs::exists(copy->path));
  // The copy goes to the bin under its full path, so it can still be found in the trash by its
  // file name; it is not simply deleted.
  EXPECT_EQ(bin.sent, std::vector<std::string>{copy->path});
  EXPECT_TRUE(fs::exists(trash / "files" / fs::path(copy->path).filename()));
  EXPECT_EQ(read_text(master), "master");
  EXPECT_EQ(journal().at(0).status, "undone");
  EXPECT_TRUE(indexed_paths().empty());
}

}  // namespace
}  // namespace kelbo
