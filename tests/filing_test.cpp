/*
 * Drives the filing of handed-over files from the received path to what the user sees. file_batch
 * moves the files and gives an outcome with filed and failed entries, and report_batch turns that
 * outcome into a notification and page events. The fixture runs the two in that order on a real
 * folder tree, with a recording notifier and event list in place of the desktop and the page. The
 * last tests cover gather_batch, which cuts the stream of paths into batches, and filing_loop,
 * which runs the whole chain until its channel closes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "error/messages.hpp"
#include "filing/filing.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "worker/notifier.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records the notification before it reports a failure, so a test can see what was attempted even
// with broken set.
class RecordingNotifier : public Notifier {
 public:
  NotifyResult show(const std::string& title, const std::string& body) override {
    shown.push_back({title, body});
    if (broken) return std::unexpected(std::string("no notification service"));
    return {};
  }
  std::vector<Notification> shown;
  bool broken = false;
};

struct Event {
  std::string name;
  Json payload;
};

class FilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : {"Desktop", "Documents", "Downloads"}) fs::create_directories(tmp / name);
    // canonical fails on a path that does not exist, so the folders are made first, and "School
    // Files" is appended afterwards because nothing has created it yet.
    downloads = fs::canonical(tmp / "Downloads");
    school = fs::canonical(tmp / "Documents") / "School Files";
    state = testing::make_app_state(tmp / "data", Roots{.desktop = fs::canonical(tmp / "Desktop").string(),
                                                        .documents = fs::canonical(tmp / "Documents").string(),
                                                        .downloads = downloads.string()});
    outlets.notifier = &notifier;
    // The outlets point back into this fixture: the notifier by address, the event list through
    // this. They are declared last and so go first.
    outlets.emit = [this](const std::string& name, Json payload) { events.push_back({name, std::move(payload)}); };
  }

  fs::path download(const std::string& name, std::string_view text = "x") {
    return tmp.write("Downloads/" + name, text);
  }

  // Every journal entry as "kind status automatic batch-or-null".
  std::vector<std::string> journal() {
    // The lock is held until the function returns. query is declared after it and so is destroyed
    // before the lock is released.
    auto db = lock_db(*state);
    // IFNULL turns a missing batch into the word null, so a file moved by itself reads "autoSort
    // done 1 null".
    auto query = db->prepare("SELECT kind, status, automatic, IFNULL(batch, 'null') FROM ops ORDER BY id");
    std::vector<std::string> rows;
    // A failed step ends the loop just like the last row does, so a database error shows up as
    // missing entries.
    while (query && query->step().value_or(false))
      rows.push_back(query->text(0).value_or("") + " " + query->text(1).value_or("") + " " +
                     std::to_string(query->integer(2).value_or(-1)) + " " + query->text(3).value_or(""));
    return rows;
  }

  FilingOutcome file(const std::vector<std::string>& paths) {
    auto outcome = file_batch(*state, paths);
    report_batch(outcome, outlets);
    return outcome;
  }

  testing::TempFolder tmp;
  fs::path downloads, school;
  std::shared_ptr<AppState> state;
  RecordingNotifier notifier;
  std::vector<Event> events;
  FilingOutlets outlets;
};

TEST_F(FilingTest, OneFileGoesToItsGradeAndSubjectWithoutABatch) {
  auto quiz = download("Grade 5 Math Quiz.docx");
  auto outcome = file({quiz.string()});
  ASSERT_EQ(outcome.filed.size(), 1u);
  EXPECT_TRUE(fs::exists(school / "Grade 5" / "Math" / "Grade 5 Math Quiz.docx"));
  EXPECT_FALSE(fs::exists(quiz));
  EXPECT_EQ(journal(), (std::vector<std::string>{"autoSort done 1 null"}));

  ASSERT_EQ(notifier.shown.size(), 1u);
  EXPECT_EQ(notifier.shown[0].title, "Saved for you");
  EXPECT_EQ(notifier.shown[0].body, "Grade 5 Math Quiz.docx is in School Files > Grade 5 > Math.");
  // The sorted event must come before the changed event, and the latter carries no payload.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "kelbo://sorted");
  EXPECT_EQ(dump_json(events[0].payload),
            R"({"name":"Grade 5 Math Quiz.docx","folder":"School Files > Grade 5 > Math","path":")" +
                (school / "Grade 5" / "Math" / "Grade 5 Math Quiz.docx").string() + R"(","count":1})");
  EXPECT_EQ(events[1].name, "kelbo://changed");
  EXPECT_TRUE(events[1].payload.is_null());
}

TEST_F(FilingTest, SeveralFilesShareOneBatch) {
  // The order matters: the sorted event names the first file filed, while its folder shrinks to
  // "School Files" and its count covers all three.
  auto outcome = file({download("Grade 5 Math.docx").string(), download("G7-Science.pdf").string(),
                       download("IMG_2041.jpg").string()});
  EXPECT_EQ(outcome.filed.size(), 3u);
  const auto rows = journal();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].starts_with("autoSort done 1 kelbo-"));
  // Each row ends in its batch, so equal rows mean that one batch id is shared by the three moves.
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[1], rows[2]);
  EXPECT_EQ(notifier.shown[0].body, "3 files are in School Files.");
  EXPECT_EQ(events[0].payload["folder"], "School Files");
  EXPECT_EQ(events[0].payload["count"], 3);
  EXPECT_EQ(events[0].payload["name"], "Grade 5 Math.docx");
}

TEST_F(FilingTest, TheSamePathTwiceIsFiledOnce) {
  auto quiz = download("Grade 5 Math Quiz.docx");
  // The trailing slash spells the same path differently. Without a common form the second mention
  // would look for a file that has already moved, and land in failed.
  auto outcome = file({quiz.string(), quiz.string() + "/"});
  EXPECT_EQ(outcome.filed.size(), 1u);
  EXPECT_TRUE(outcome.failed.empty());
  EXPECT_EQ(journal(), (std::vector<std::string>{"autoSort done 1 null"}));
  EXPECT_EQ(events[0].payload["count"], 1);
}

TEST_F(FilingTest, WhatMustStayIsRefusedEachWithItsMessage) {
  fs::create_directories(downloads / "Lessons");
  auto shortcut = download("Lesson.lnk");
  auto launcher = download("Grade 5 Math.desktop");
  auto ini = download("DESKTOP.INI");
  auto report = download("report.pdf");
  auto script = download("Grade 5 grades.sh");
  // This partner file is what marks report.pdf as still downloading; the name report.pdf by itself
  // gives no sign of it.
  download("report.pdf.crdownload");
  testing::LogCapture log;
  auto outcome = file({(downloads / "Lessons").string(), shortcut.string(), launcher.string(), ini.string(), report.string(),
                       script.string()});
  EXPECT_TRUE(outcome.filed.empty());
  ASSERT_EQ(outcome.failed.size(), 6u);
  // Failures keep the order in which the paths were handed over, and the indexes below rely on
  // that.
  EXPECT_EQ(outcome.failed[0].name, "Lessons");
  EXPECT_EQ(outcome.failed[0].message, messages::kFolderStays);
  EXPECT_EQ(outcome.failed[1].message, messages::kShortcutStays);
  EXPECT_EQ(outcome.failed[2].message, messages::kShortcutStays);
  EXPECT_EQ(outcome.failed[3].message, messages::kShortcutStays);
  EXPECT_EQ(outcome.failed[4].message, messages::kStillDownloading);
  EXPECT_EQ(outcome.failed[5].message, messages::kShortcutStays) << "a shell script stays, as the organiser leaves it";
  EXPECT_TRUE(fs::exists(report));
  EXPECT_TRUE(fs::exists(script));
  EXPECT_TRUE(journal().empty());

  EXPECT_EQ(notifier.shown[0].title, "Kelbo could not file those files");
  // Six files were refused, but the body tells just the first one, with its name in front.
  EXPECT_EQ(notifier.shown[0].body, std::string("Lessons: ") + messages::kFolderStays);
  // Nothing was filed, so there is no sorted event; the changed event is sent all the same.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kelbo://changed");

  // Log lines name the kind, never the file; the path only at debug level.
  const auto lines = log.lines();
  std::vector<std::string> warn_and_info;
  for (const auto& line : lines)
    if (line.target == "kelbo_lib::filing" && line.level >= spdlog::level::info) warn_and_info.push_back(line.message);
  ASSERT_EQ(warn_and_info.size(), 6u);
  // Entry 4 is report.pdf, the fifth path handed over. The log calls it "a PDF file" and gives the
  // reason, without the name.
  EXPECT_EQ(warn_and_info[4], std::string("Move to Kelbo: a PDF file stays (") + messages::kStillDownloading + ")");
  for (const auto& message : warn_and_info) EXPECT_EQ(message.find("report"), std::string::npos) << message;
  EXPECT_TRUE(log.contains("Move to Kelbo left " + report.string()));
}

TEST_F(FilingTest, AProgramWithoutAProgramExtensionStays) {
  auto script = download("install", "#!/bin/sh\necho installing\n");
  auto notes = download("Grade 5 notes", "plain words");  // the execute bit alone, as on a FAT stick
  // Both files get the execute bit, so the content has to decide: the one that begins with "#!" is
  // a program and stays, the one with plain words is filed.
  for (const auto& path : {script, notes}) fs::permissions(path, static_cast<fs::perms>(0755), fs::perm_options::replace);
  auto outcome = file({script.string(), notes.string()});
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].name, "install");
  EXPECT_EQ(outcome.failed[0].message, messages::kShortcutStays);
  EXPECT_TRUE(fs::exists(script));
  ASSERT_EQ(outcome.filed.size(), 1u);
  EXPECT_EQ(outcome.filed[0].name, "Grade 5 notes");
}

// Installers and archives that the teacher hands over herself are filed like any other file, as
// Windows' installers and zip files are (only the organiser and Clean up leave them); an AppImage
// that is already executable is a program and stays.
TEST_F(FilingTest, InstallersAndArchivesHandedOverAreFiled) {
  const char* names[] = {"Zoom.AppImage", "zoom_amd64.deb", "GIMP.flatpakref", "lesson files.tar.gz", "forms.zip",
                         "Setup.EXE"};
  std::vector<std::string> paths;
  // The literal is split after \x7f because E is a hex digit too and would be read as part of the
  // escape.
  for (const char* name : names) paths.push_back(download(name, "\x7f" "ELF and the rest").string());
  paths.push_back(download("Ready.AppImage", "\x7f" "ELF and the rest").string());
  // The content is the same as in the other files, so the execute bit is all that sets this one
  // apart from Zoom.AppImage.
  fs::permissions(downloads / "Ready.AppImage", static_cast<fs::perms>(0755), fs::perm_options::replace);
  auto outcome = file(paths);
  ASSERT_EQ(outcome.filed.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(outcome.filed[i].name, names[i]);
    EXPECT_FALSE(fs::exists(downloads / names[i])) << names[i];
  }
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].name, "Ready.AppImage");
  EXPECT_EQ(outcome.failed[0].message, messages::kShortcutStays);
}

TEST_F(FilingTest, OneFiledAndOneRefused) {
  auto outcome = file({download("Grade 5 Math.docx").string(), download("Lesson.lnk").string()});
  // The title counts the filed files against all that were handed over, and the body explains the
  // refused one.
  EXPECT_EQ(notifier.shown[0].title, "Saved 1 of 2 files");
  EXPECT_EQ(notifier.shown[0].body, std::string("Lesson.lnk: ") + messages::kShortcutStays);
  EXPECT_EQ(events[0].payload["count"], 1);
}

TEST_F(FilingTest, OneRefusedFileIsNamedInTheTitle) {
  file({download("Lesson.lnk").string()});
  // With a single file the title carries its name, so the body is the bare message without the
  // "name: " prefix.
  EXPECT_EQ(notifier.shown[0].title, "Kelbo could not file Lesson.lnk");
  EXPECT_EQ(notifier.shown[0].body, messages::kShortcutStays);
}

TEST_F(FilingTest, AFileAlreadyInPlaceStaysAndCounts) {
  // The file lies deeper than its name alone would put it, and must not be pulled up from Week 1
  // to Math. It counts as filed, but nothing moves, so the journal stays empty.
  auto inside = tmp.write("Documents/School Files/Grade 5/Math/Week 1/Grade 5 Math plan.docx");
  testing::LogCapture log;
  auto outcome = file({inside.string()});
  ASSERT_EQ(outcome.filed.size(), 1u);
  EXPECT_EQ(outcome.filed[0].folder, "School Files > Grade 5 > Math > Week 1");
  EXPECT_EQ(outcome.filed[0].path, fs::canonical(inside).string());
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_TRUE(journal().empty());
  EXPECT_TRUE(log.contains("Move to Kelbo: a Word file is in School Files > Grade 5 > Math > Week 1"));
}

TEST_F(FilingTest, ATakenNameArrivesUnderAFreeName) {
  tmp.write("Documents/School Files/Grade 5/Math/Grade 5 Math.docx", "older");
  auto outcome = file({download("Grade 5 Math.docx").string()});
  ASSERT_EQ(outcome.filed.size(), 1u);
  // Outcome, notification and event all use the name under which the file arrived, not the one it
  // was handed over with.
  EXPECT_EQ(outcome.filed[0].name, "Grade 5 Math (2).docx");
  EXPECT_EQ(notifier.shown[0].body, "Grade 5 Math (2).docx is in School Files > Grade 5 > Math.");
  EXPECT_EQ(events[0].payload["name"], "Grade 5 Math (2).docx");
}

TEST_F(FilingTest, AFileOutsideTheRootsStays) {
  auto outside = tmp.write("elsewhere/Grade 5 Math.docx");
  auto outcome = file({outside.string()});
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].message, messages::kOutsideRoots);
  EXPECT_TRUE(fs::exists(outside));
}

// A name handed over that names no file is told as the launch tells its terminal, with the path
// to check; the log still names no file above debug level.
TEST_F(FilingTest, ANameThatNamesNoFileIsToldWithItsPath) {
  const std::string missing = (downloads / "-Grade 5 Math.docx").string();
  // This path is both missing and outside the roots; the missing file is what gets reported, as
  // that is what the user can correct.
  const std::string outside = (tmp / "elsewhere/report.pdf").string();
  testing::LogCapture log;
  auto outcome = file({download("Grade 5 Math.docx").string(), missing, outside});
  ASSERT_EQ(outcome.failed.size(), 2u);
  EXPECT_EQ(outcome.failed[0].name, "-Grade 5 Math.docx");
  EXPECT_EQ(outcome.failed[0].message, "There is no file at " + missing + ". Check its name, then try again.");
  EXPECT_EQ(outcome.failed[1].message, "There is no file at " + outside + ". Check its name, then try again.");
  EXPECT_EQ(notifier.shown[0].title, "Saved 1 of 3 files");
  EXPECT_EQ(notifier.shown[0].body,
            "-Grade 5 Math.docx: There is no file at " + missing + ". Check its name, then try again.");
  for (const auto& line : log.lines()) {
    if (line.target == "kelbo_lib::filing" && line.level > spdlog::level::debug) {
      EXPECT_EQ(line.message.find("Math.docx"), std::string::npos) << line.message;
    }
  }
  EXPECT_TRUE(log.contains("Move to Kelbo: a Word file stays (there is no file at that path)"));
}

TEST_F(FilingTest, ANotificationThatFailsIsLogged) {
  notifier.broken = true;
  testing::LogCapture log;
  file({download("Grade 5 Math.docx").string()});
  EXPECT_TRUE(log.contains("Move to Kelbo notification: no notification service"));
  // The events are sent even though the notification failed, so the page still learns of the move.
  EXPECT_EQ(events.size(), 2u);
}

// On a desktop without a notification service a refusal still reaches the user: the window comes
// forward and the page shows the notification's words as a toast.
TEST_F(FilingTest, ARefusalThatCannotBeNotifiedBringsTheWindowWithItsText) {
  int shown = 0;
  outlets.show_window = [&shown] { ++shown; };
  fs::create_directories(downloads / "Lessons");
  const std::string folder = (downloads / "Lessons").string();

  file({folder});
  EXPECT_EQ(shown, 0) << "the notification was shown";
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "kelbo://changed");

  events.clear();
  notifier.broken = true;
  // The folder was refused and not moved, so handing it over again gives the same refusal; this
  // time the notifier fails and the window has to step in.
  file({folder});
  EXPECT_EQ(shown, 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "kelbo://filing-notice");
  // The text is title and body joined as notice_text does it, with a full stop put between them.
  EXPECT_EQ(events[0].payload["text"],
            std::string("Kelbo could not file Lessons. ") + messages::kFolderStays);
  EXPECT_EQ(events[1].name, "kelbo://changed");

  events.clear();
  file({download("Grade 5 Math.docx").string()});
  EXPECT_EQ(shown, 1) << "a batch that filed everything has its own toast and leaves the window alone";
}

TEST(FilingNotice, TitleAndBodyAsOneLine) {
  EXPECT_EQ(notice_text({"Saved 1 of 2 files", "a.lnk: Pick the file itself instead."}),
            "Saved 1 of 2 files. a.lnk: Pick the file itself instead.");
  // A title that ends in its own punctuation gets no extra full stop.
  EXPECT_EQ(notice_text({"Done!", "All filed."}), "Done! All filed.");
}

TEST(FilingWithoutDocuments, EveryReceivedPathFails) {
  testing::TempFolder tmp;
  auto file = tmp.write("Downloads/a.pdf");
  auto state = testing::make_app_state(tmp / "data", Roots{.downloads = (tmp / "Downloads").string()});
  // Without a Documents folder there is no place to file to, so the same path given twice fails
  // twice here, whereas a normal batch drops the repeat.
  auto outcome = file_batch(*state, {file.string(), file.string()});
  EXPECT_TRUE(outcome.filed.empty());
  ASSERT_EQ(outcome.failed.size(), 2u);
  EXPECT_EQ(outcome.failed[1].message, messages::kDocumentsNotFound);
  EXPECT_EQ(batch_notification(outcome)->title, "Kelbo could not file those files");
  EXPECT_TRUE(fs::exists(file));
}

// A batch ends once nothing more has come for the quiet time, while the channel stays open; a path
// sent after that (here once the first batch has been taken, however late that is on a busy
// machine) begins the next.
TEST(GatherBatch, PathsCloseTogetherFormOneBatch) {
  auto [sender, receiver] = Channel<std::string>::create();
  sender.send("/a");
  sender.send("/b");
  std::promise<void> first_taken;
  // The thread holds its own copy of the sender and waits for the promise, so "/c" cannot slip
  // into the first batch.
  std::thread later([sender, taken = first_taken.get_future()] {
    taken.wait();
    sender.send("/c");
  });
  auto first = gather_batch(receiver, 300ms);
  first_taken.set_value();
  EXPECT_EQ(first, (std::vector<std::string>{"/a", "/b"}));
  // The thread may need more than 300 ms to send, so the wait for the first path of a batch must
  // not be cut short by the quiet time.
  auto second = gather_batch(receiver, 300ms);
  EXPECT_EQ(second, (std::vector<std::string>{"/c"}));
  // The thread's sender is gone once it has ended. Clearing the one left here then closes the
  // channel, and gather_batch answers with an empty batch.
  later.join();
  sender = {};
  EXPECT_TRUE(gather_batch(receiver, 300ms).empty());
}

TEST(FilingThread, FilesWhatArrivesUntilTheChannelCloses) {
  testing::TempFolder tmp;
  for (auto name : {"Documents", "Downloads"}) fs::create_directories(tmp / name);
  auto file = tmp.write("Downloads/Grade 5 Math.docx");
  auto state = testing::make_app_state(tmp / "data", Roots{.documents = fs::canonical(tmp / "Documents").string(),
                                                           .downloads = fs::canonical(tmp / "Downloads").string()});
  RecordingNotifier notifier;
  std::vector<std::string> names;
  FilingOutlets outlets{&notifier, [&names](const std::string& name, Json) { names.push_back(name); }};
  auto [sender, receiver] = Channel<std::string>::create();
  sender.send(file.string());
  // The channel is closed with one path still queued. filing_loop must file that path and then
  // return, which is why it can run on this thread without hanging.
  sender = {};
  filing_loop(std::move(receiver), outlets, state);
  EXPECT_EQ(names, (std::vector<std::string>{"kelbo://sorted", "kelbo://changed"}));
  EXPECT_TRUE(fs::exists(fs::canonical(tmp / "Documents") / "School Files" / "Grade 5" / "Math" / "Grade 5 Math.docx"));
}

}  // namespace
}  // namespace kelbo
