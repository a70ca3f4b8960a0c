// Moving one file to a free target: the rename within one file system, the checked copy across
// file systems (forced by the test switch, and for real onto a second mounted file system), and
// what is left when a step fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>

#include "error/messages.hpp"
#include "ops/transfer.hpp"
#include "platform/file_steps.hpp"
#include "support/file_steps.hpp"
#include "support/crash_point.hpp"
#include "support/file_systems.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct stat facts_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

std::optional<std::string> xattr_of(const fs::path& file, const char* name) {
  char value[256];
  auto length = ::getxattr(file.c_str(), name, value, sizeof value);
  if (length < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(length));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

std::expected<void, std::error_code> rename_without_replacing(const fs::path& from, const fs::path& to) {
  return platform::rename_no_replace({AT_FDCWD, from}, {AT_FDCWD, to});
}

// A file with a recognisable mode, modified time and download stamp.
fs::path stamped_file(const TempFolder& tmp, std::string_view relative) {
  auto file = tmp.write(relative, "lesson plan text");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'650'000'000, 123'000'000}};
  EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  if (testing::user_xattrs_supported(file.parent_path()))
    testing::set_xattr(file, "user.xdg.origin.url", "https://mail.google.com/x");
  return file;
}

// The file arrived whole, with what the copy must keep, and is gone from its old place.
void expect_arrived(const fs::path& src, const fs::path& dst, const struct stat& before, bool copied) {
  EXPECT_FALSE(fs::exists(src));
  ASSERT_TRUE(fs::exists(dst));
  EXPECT_EQ(read_text(dst), "lesson plan text");
  auto st = facts_of(dst);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'650'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'000'000);
  EXPECT_EQ(st.st_ino != before.st_ino || st.st_dev != before.st_dev, copied)
      << (copied ? "a copy is a new file" : "a rename keeps the file");
  if (testing::user_xattrs_supported(dst.parent_path())) {
    EXPECT_EQ(xattr_of(dst, "user.xdg.origin.url"), "https://mail.google.com/x");
  }
  for (auto& name : names_in(dst.parent_path())) EXPECT_FALSE(name.starts_with(".kelbo-partial-")) << name;
}

TEST(Transfer, RenamesWithinOneFileSystemAndCreatesMissingFolders) {
  TempFolder tmp;
  auto src = stamped_file(tmp, "Downloads/plan.docx");
  auto before = facts_of(src);
  auto dst = tmp / "Documents/School Files/Grade 5/plan.docx";
  ASSERT_TRUE(transfer(src, dst));
  expect_arrived(src, dst, before, false);
}

TEST(Transfer, TheTestSwitchTakesTheCopyPathOnlyInTestMode) {
  struct Case {
    const char* roots;
    bool copied;
  };
  for (auto [roots, copied] : {Case{"a;b;c", true}, Case{"", true}, Case{nullptr, false}}) {
    TempFolder tmp;
    ScopedEnv kelbo_roots("KELBO_ROOTS", roots);
    ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "");
    auto src = stamped_file(tmp, "Downloads/plan.docx");
    auto before = facts_of(src);
    auto dst = tmp / "Documents/plan.docx";
    ASSERT_TRUE(transfer(src, dst)) << (roots ? roots : "no KELBO_ROOTS");
    expect_arrived(src, dst, before, copied);
  }
}

TEST(Transfer, CopiesOntoAnotherFileSystemWithTheDownloadStamp) {
  // Both drives are ext4 images, which keep user attributes on every kernel (tmpfs keeps them only
  // from Linux 6.6 on), so the stamp is checked wherever the test runs rather than skipped.
  TempFolder tmp;
  testing::LoopMount from(tmp / "disk", testing::LoopMount::Kind::Ext4);
  if (!from.ready()) GTEST_SKIP() << "stamp not checked across drives: " << from.why_not();
  testing::LoopMount to(tmp / "usb", testing::LoopMount::Kind::Ext4);
  if (!to.ready()) GTEST_SKIP() << "stamp not checked across drives: " << to.why_not();
  auto src = stamped_file(tmp, "disk/Downloads/plan.docx");
  ASSERT_EQ(xattr_of(src, "user.xdg.origin.url"), "https://mail.google.com/x") << "the source keeps the stamp";
  auto before = facts_of(src);
  auto dst = to.path() / "Lessons/plan.docx";
  ASSERT_TRUE(transfer(src, dst));
  expect_arrived(src, dst, before, true);
  EXPECT_EQ(xattr_of(dst, "user.xdg.origin.url"), "https://mail.google.com/x");
}

TEST(Transfer, ADriveThatFillsUpPartwayKeepsTheOriginalAndNoPartialCopy) {
  TempFolder tmp;
  testing::LoopMount stick(tmp / "small stick", testing::LoopMount::Kind::Ext4, 4);
  if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  const std::string text(8 << 20, 'x');  // twice the drive
  auto src = tmp.write("Downloads/video notes.txt", text);
  auto lessons = stick.path() / "Lessons";
  auto moved = transfer(src, lessons / "video notes.txt");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorCode::Io);
  EXPECT_EQ(moved.error().message, messages::kDriveFull);
  EXPECT_EQ(moved.error().path, src.string());
  EXPECT_EQ(read_text(src), text);
  EXPECT_TRUE(names_in(lessons).empty()) << "the partial copy was removed";
  struct statvfs space {};
  ASSERT_EQ(::statvfs(stick.path().c_str(), &space), 0);
  EXPECT_GT(space.f_bfree * space.f_frsize, 2u << 20) << "the space the partial copy took is free again";
}

TEST(Transfer, ACopyIsOnTheDiskBeforeItTakesItsNameAndTheOriginalGoesLast) {
  // An exit or a power cut between any two steps leaves the original, or a whole copy under the
  // target's name: never a name whose bytes were still in memory while the original went.
  TempFolder tmp;
  ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
  ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  auto src = tmp.write("Downloads/plan.docx", "lesson plan");
  auto dst = tmp / "Documents/plan.docx";
  testing::FileStepRecord record;
  ASSERT_TRUE(transfer(src, dst));
  using platform::FileStep;
  EXPECT_EQ(record.steps, (std::vector<testing::FileStepRecord::Step>{{FileStep::FlushFile, ".kelbo-partial-plan.docx"},
                                                                      {FileStep::Rename, "plan.docx"},
                                                                      {FileStep::FlushFolder, dst.parent_path()},
                                                                      {FileStep::Remove, "plan.docx"}}));
}

TEST(Transfer, TheSystemFlushesTheCopyBeforeItsNameAndTheNameBeforeTheOriginalGoes) {
  // The same order, seen in the system calls a move makes (kelbo-change-step under strace): the
  // copy's own fsync before the rename that gives it the target's name, the folder's fsync after
  // it, and only then the original's unlink.
  if (testing::CrashPoint strace("fsync", 1); !strace.ready()) GTEST_SKIP() << strace.why_not();
  TempFolder tmp;
  ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
  ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  auto src = tmp.write("Downloads/plan.txt", "lesson plan");
  const auto documents = tmp / "Documents";
  fs::create_directories(documents);
  fs::create_directories(tmp / "data");
  std::string why_not;
  const auto calls = testing::calls_of_change(
      testing::change_step((tmp / "data").string(), documents.string(), src.parent_path().string(),
                           {"move", src.string(), documents.string()}),
      why_not);
  ASSERT_TRUE(why_not.empty()) << why_not;
  ASSERT_EQ(read_text(documents / "plan.txt"), "lesson plan");

  auto first = [&](std::function<bool(const testing::SystemCall&)> is) {
    return std::ranges::find_if(calls, is) - calls.begin();
  };
  const auto copy_flushed = first([&](const auto& call) {
    return call.name == "fsync" && call.line.find("/.kelbo-partial-plan.txt>)") != std::string::npos;
  });
  const auto named = first([&](const auto& call) {
    return (call.name.starts_with("rename") || call.name.starts_with("link")) &&
           call.line.find("\".kelbo-partial-plan.txt\"") != std::string::npos;
  });
  const auto folder_flushed = first([&](const auto& call) {
    return call.name == "fsync" && call.line.find("<" + documents.string() + ">)") != std::string::npos;
  });
  const auto original_gone = first([&](const auto& call) {
    return call.name.starts_with("unlink") && call.line.find("plan.txt\"") != std::string::npos &&
           call.line.find(src.parent_path().string()) != std::string::npos;
  });
  const auto end = static_cast<std::ptrdiff_t>(calls.size());
  EXPECT_LT(copy_flushed, named) << "the copy is flushed before it takes its name";
  EXPECT_LT(named, folder_flushed) << "the folder is flushed once the name is taken";
  EXPECT_LT(folder_flushed, original_gone) << "the original goes only after that";
  EXPECT_LT(original_gone, end) << "the original goes";
}

TEST(Transfer, AFolderSwappedForALinkNeverTakesTheFileOutside) {
  // The target folder was checked inside the roots; then, in the middle of the move, it gives way
  // to a link that leads elsewhere. The move goes on into the folder it opened, never through the
  // link, by a rename and by a copy alike.
  for (const char* copy_moves : {static_cast<const char*>(nullptr), "1"}) {
    SCOPED_TRACE(copy_moves ? "copy" : "rename");
    TempFolder tmp;
    ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
    ScopedEnv forced("KELBO_TEST_COPY_MOVES", copy_moves);
    auto src = tmp.write("Downloads/plan.docx", "lesson plan");
    auto unit = tmp / "Documents/Unit";
    fs::create_directories(unit);
    auto elsewhere = tmp / "Elsewhere";
    fs::create_directories(elsewhere);
    testing::FileStepRecord swap([&](platform::FileStep step, const fs::path&) {
      if (step != platform::FileStep::Rename || fs::is_symlink(unit)) return;
      fs::rename(unit, tmp / "Documents/Unit (away)");
      fs::create_directory_symlink(elsewhere, unit);
    });

    ASSERT_TRUE(transfer(src, unit / "plan.docx"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(read_text(tmp / "Documents/Unit (away)/plan.docx"), "lesson plan");
    EXPECT_FALSE(fs::exists(src));
  }
}

TEST(Transfer, ALinkInPlaceOfACheckedFolderIsRefused) {
  // The swap came before the move began: the folder is opened name by name, never through a link.
  TempFolder tmp;
  auto src = tmp.write("Downloads/plan.docx", "lesson plan");
  auto elsewhere = tmp / "Elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(tmp / "Documents");
  fs::create_directory_symlink(elsewhere, tmp / "Documents/Unit");
  for (const char* target : {"Documents/Unit/plan.docx", "Documents/Unit/Week 1/plan.docx"}) {
    SCOPED_TRACE(target);
    auto moved = transfer(src, tmp / target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, ErrorCode::NotFound);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(read_text(src), "lesson plan");
  }
}

TEST(Transfer, ASourceFolderSwappedForALinkNeverGivesAFileFromOutside) {
  // The file's folder was checked inside the roots; then it gives way to a link to a folder
  // outside that holds a file of the same name. A link in place of the folder is refused; a swap
  // after the move opened the folder takes the file from the folder it opened. Either way nothing
  // comes in from outside, by a rename or by a copy.
  struct Case {
    const char* what;
    const char* copy_moves;
    bool swap_before;  // the link is there when the move begins, else it comes in the middle
  };
  const Case cases[] = {
      {"rename, swapped before", nullptr, true},
      {"copy, swapped before", "1", true},
      {"rename, swapped in the middle", nullptr, false},
      {"copy, swapped in the middle", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
    ScopedEnv forced("KELBO_TEST_COPY_MOVES", c.copy_moves);
    auto unit = tmp / "Downloads/Unit";
    auto src = tmp.write("Downloads/Unit/plan.docx", "inside");
    auto outside = tmp.write("Outside/plan.docx", "outside");
    auto swap = [&] {
      fs::rename(unit, tmp / "Downloads/Unit (away)");
      fs::create_directory_symlink(outside.parent_path(), unit);
    };
    if (c.swap_before) swap();
    testing::FileStepRecord record([&](platform::FileStep, const fs::path&) {
      if (!fs::is_symlink(unit)) swap();
    });

    auto moved = transfer(src, tmp / "Documents/plan.docx");
    EXPECT_EQ(read_text(outside), "outside");
    if (c.swap_before) {
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().kind, ErrorCode::NotFound);
      EXPECT_FALSE(fs::exists(tmp / "Documents/plan.docx"));
      EXPECT_EQ(read_text(tmp / "Downloads/Unit (away)/plan.docx"), "inside");
    } else {
      ASSERT_TRUE(moved) << moved.error().message;
      EXPECT_EQ(read_text(tmp / "Documents/plan.docx"), "inside");
      EXPECT_FALSE(fs::exists(tmp / "Downloads/Unit (away)/plan.docx"));
    }
  }
}

TEST(Transfer, ATakenTargetIsRefusedBeforeAnythingIsTouched) {
  TempFolder tmp;
  auto src = tmp.write("Downloads/plan.docx", "new");
  auto dst = tmp.write("Documents/plan.docx", "old");
  auto moved = transfer(src, dst);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorCode::AlreadyExists);
  EXPECT_EQ(moved.error().message, messages::kAlreadyExists);
  EXPECT_EQ(moved.error().path, dst.string());
  EXPECT_EQ(read_text(src), "new");
  EXPECT_EQ(read_text(dst), "old");
}

TEST(Transfer, AMissingSourceNamesTheSource) {
  TempFolder tmp;
  for (const char* copy_moves : {static_cast<const char*>(nullptr), "1"}) {
    ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
    ScopedEnv forced("KELBO_TEST_COPY_MOVES", copy_moves);
    auto moved = transfer(tmp / "Downloads/gone.pdf", tmp / "Documents/gone.pdf");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, ErrorCode::NotFound);
    EXPECT_EQ(moved.error().path, (tmp / "Downloads/gone.pdf").string());
  }
}

TEST(Transfer, AStalePartialCopyIsLeftAndTheCopyTakesTheNextName) {
  TempFolder tmp;
  ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
  ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  auto src = tmp.write("Downloads/Report.docx", "fresh");
  auto stale = tmp.write("Documents/.kelbo-partial-Report.docx", "stale");
  ASSERT_TRUE(transfer(src, tmp / "Documents/Report.docx"));
  EXPECT_EQ(read_text(tmp / "Documents/Report.docx"), "fresh");
  EXPECT_EQ(read_text(stale), "stale");
  EXPECT_EQ(names_in(tmp / "Documents"), (std::vector<std::string>{".kelbo-partial-Report.docx", "Report.docx"}));
}

TEST(Transfer, AnOriginalThatCannotBeRemovedTakesTheCopyBackOut) {
  TempFolder tmp;
  ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
  ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  auto src = tmp.write("Downloads/plan.xlsx", "marks");
  testing::LockedFolder locked(tmp / "Downloads");
  if (!locked.ready()) GTEST_SKIP() << locked.why_not();
  testing::LogCapture log;

  auto moved = transfer(src, tmp / "Documents/plan.xlsx");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorCode::PermissionDenied);
  EXPECT_EQ(moved.error().path, src.string());
  EXPECT_EQ(read_text(src), "marks");
  EXPECT_TRUE(names_in(tmp / "Documents").empty()) << "neither the copy nor a partial file stays";
  EXPECT_EQ(log.messages("kelbo_lib::ops"),
            (std::vector<std::string>{
                "transfer: the original an Excel file could not be removed after the copy, so the copy is taken back out",
                "transfer: " + src.string() + " stays where it was"}));
}

TEST(Transfer, ACopyOfTheWrongSizeIsRemovedAndTheOriginalStays) {
  // A file under /proc reports the size 0 but reads as text: the copy comes out larger. (Named
  // by the process's number: /proc/self is a link, which a source path may not pass through.)
  TempFolder tmp;
  ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
  ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  testing::LogCapture log;
  const fs::path src = fs::path("/proc") / std::to_string(::getpid()) / "status";
  auto moved = transfer(src, tmp / "Documents/status");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, ErrorCode::Io);
  EXPECT_EQ(moved.error().message, messages::kCopyIncomplete);
  EXPECT_EQ(moved.error().path, src.string());
  EXPECT_TRUE(names_in(tmp / "Documents").empty());
  auto lines = log.messages("kelbo_lib::ops");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("transfer: the copy of a file came out at Some(")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" bytes, not 0; the original stays")) << lines[0];
}

// Whether the transfer copied: the file at the target is another file than the one that left.
bool transfer_copied(const fs::path& src, const fs::path& dst) {
  const auto before = facts_of(src);
  EXPECT_TRUE(transfer(src, dst)) << src << " to " << dst;
  const auto after = facts_of(dst);
  return after.st_ino != before.st_ino || after.st_dev != before.st_dev;
}

TEST(TransferCopies, SaysBeforehandWhetherTheTransferWillCopy) {
  TempFolder tmp;
  testing::ScratchMount stick(tmp / "Stick", "tmpfs");
  if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  fs::create_directories(tmp / "Documents");
  testing::ScratchMount shared(tmp / "Shared", "bind", tmp / "Documents");
  if (!shared.ready()) GTEST_SKIP() << shared.why_not();
  struct Case {
    const char* what;
    fs::path src;
    fs::path dst;
    bool copies;
  };
  const Case cases[] = {
      {"within one file system", tmp.write("Downloads/a.txt"), tmp / "Documents/a.txt", false},
      {"into folders still to be made", tmp.write("Downloads/b.txt"), tmp / "Documents/New/Deeper/b.txt", false},
      {"onto another file system", tmp.write("Downloads/c.txt"), stick.path() / "c.txt", true},
      {"into folders still to be made there", tmp.write("Downloads/d.txt"), stick.path() / "New/d.txt", true},
      {"back from it", tmp.write("Stick/e.txt"), tmp / "Downloads/e.txt", true},
      {"into another mount of the same file system", tmp.write("Downloads/f.txt"), shared.path() / "f.txt", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(transfer_copies(c.src, c.dst), c.copies) << c.what;
    EXPECT_EQ(transfer_copied(c.src, c.dst), c.copies) << c.what;
  }
}

TEST(TransferCopies, OnOneFileSystemOnlyTheTestSwitchCopies) {
  TempFolder tmp;
  const auto file = tmp.write("Downloads/plan.docx");
  {
    ScopedEnv no_switch("KELBO_TEST_COPY_MOVES", nullptr);
    EXPECT_FALSE(transfer_copies(file, tmp / "Documents/New/plan.docx"));
    // A source that is not there: the transfer fails at once, so it is no copy.
    EXPECT_FALSE(transfer_copies(tmp / "Downloads/gone.docx", tmp / "Documents/gone.docx"));
  }
  ScopedEnv kelbo_roots("KELBO_ROOTS", "a;b;c");
  ScopedEnv copy_moves("KELBO_TEST_COPY_MOVES", "1");
  EXPECT_TRUE(transfer_copies(file, tmp / "Documents/plan.docx"));
}

TEST(RenamePath, NeverReplacesATakenName) {
  TempFolder tmp;
  auto from = tmp.write("a.txt", "a");
  auto to = tmp.write("b.txt", "b");
  auto renamed = rename_without_replacing(from, to);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), std::errc::file_exists);
  EXPECT_EQ(read_text(from), "a");
  EXPECT_EQ(read_text(to), "b");
}

// USB sticks: FAT and exFAT through the Debian FUSE drivers, which refuse the no-replace flag and
// hard links, keep no Unix permissions and no user attributes, and ignore letter case.
class OnAUsbStick : public ::testing::TestWithParam<testing::LoopMount::Kind> {
 protected:
  void SetUp() override {
    if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  }
  TempFolder tmp;
  testing::LoopMount stick{tmp / "USB", GetParam()};
};

TEST_P(OnAUsbStick, ARenameNeverReplacesAndFallsBackWhenTheFlagIsRefused) {
  auto from = stick.path() / "a.txt";
  auto taken = stick.path() / "c.txt";
  std::ofstream(from) << "a";
  std::ofstream(taken) << "c";
  {
    auto probe = stick.path() / "probe.txt";
    std::ofstream(probe) << "p";
    if (::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, (stick.path() / "probe2.txt").c_str(), RENAME_NOREPLACE) == 0)
      std::cout << "[ note ] this driver takes RENAME_NOREPLACE: the fallback without it is not exercised here\n";
    fs::remove(probe);
    fs::remove(stick.path() / "probe2.txt");
  }

  auto refused = rename_without_replacing(from, taken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::file_exists);
  EXPECT_EQ(rename_without_replacing(from, stick.path() / "C.TXT").error(), std::errc::file_exists) << "capitals are ignored here";
  EXPECT_EQ(read_text(from), "a");
  EXPECT_EQ(read_text(taken), "c");

  ASSERT_TRUE(rename_without_replacing(from, stick.path() / "b.txt"));
  EXPECT_EQ(names_in(stick.path()), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(read_text(stick.path() / "b.txt"), "a");
}

TEST_P(OnAUsbStick, FilesGoOntoItAndComeBackWithoutTheirModeOrStamp) {
  auto src = stamped_file(tmp, "Downloads/plan.docx");
  auto on_stick = stick.path() / "Lessons/plan.docx";
  auto moved = transfer(src, on_stick);
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_FALSE(fs::exists(src));
  EXPECT_EQ(read_text(on_stick), "lesson plan text");
  EXPECT_EQ(xattr_of(on_stick, "user.xdg.origin.url"), std::nullopt) << "the stick keeps no stamp";
  EXPECT_EQ(names_in(on_stick.parent_path()), std::vector<std::string>{"plan.docx"});

  auto back = tmp / "Downloads/plan.docx";
  ASSERT_TRUE(transfer(on_stick, back));
  EXPECT_EQ(read_text(back), "lesson plan text");
  EXPECT_FALSE(fs::exists(on_stick));
}

INSTANTIATE_TEST_SUITE_P(FatAndExfat, OnAUsbStick,
                         ::testing::Values(testing::LoopMount::Kind::Fat, testing::LoopMount::Kind::Exfat),
                         [](const auto& info) { return info.param == testing::LoopMount::Kind::Fat ? "Fat" : "Exfat"; });

TEST(MoveError, NamesTheTargetOnlyForATakenName) {
  const fs::path src = "/h/Downloads/a.pdf", dst = "/h/Documents/a.pdf";
  auto taken = move_error(std::make_error_code(std::errc::file_exists), src, dst);
  EXPECT_EQ(taken.kind, ErrorCode::AlreadyExists);
  EXPECT_EQ(taken.path, dst.string());
  auto refused = move_error(std::make_error_code(std::errc::permission_denied), src, dst);
  EXPECT_EQ(refused.kind, ErrorCode::PermissionDenied);
  EXPECT_EQ(refused.path, src.string());
}

TEST(RemoveCopy, GoneIsGoneAndAStuckCopyIsLogged) {
  TempFolder tmp;
  testing::LogCapture log;
  EXPECT_TRUE(remove_copy(tmp / "nothing-here.docx"));
  EXPECT_TRUE(log.lines().empty());

  auto copy = tmp.write("Documents/.kelbo-partial-plan.docx");
  testing::LockedFolder locked(tmp / "Documents");
  if (!locked.ready()) GTEST_SKIP() << locked.why_not();
  EXPECT_FALSE(remove_copy(copy));
  auto lines = log.messages("kelbo_lib::ops");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("transfer: a copy Kelbo made could not be removed (")) << lines[0];
  EXPECT_EQ(lines[1], "transfer: the copy is " + copy.string());
}

}  // namespace
}  // namespace kelbo
