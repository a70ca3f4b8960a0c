/*
 * Runs the planning and the moving of loose Desktop and Downloads files into "School Files" under
 * Documents, on real files in a temporary folder. The fixture builds the roots and an app state
 * from them; a test then places files with fixed modification times and either asks for a plan or
 * hands paths to run_organize. Results are checked against the returned value, the disk, the
 * captured log and, for one batch, the ops table. Plans read the fixture's roots at the time of
 * the call, while runs take them through the app state, so the test that drops Documents builds a
 * second state.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "db/settings.hpp"
#include "error/messages.hpp"
#include "filing/subject_rules.hpp"
#include "organize/organize.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Keeps the plan's order, so comparing the result with a list checks the order of the moves as
// well as their names.
std::vector<std::string> move_names(const OrganizePlan& plan) {
  std::vector<std::string> out;
  for (const auto& move : plan.moves) out.push_back(move.name);
  return out;
}

class OrganizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders must exist before fs::canonical is called, since it throws on a missing path.
    // Canonical roots let the expected paths match even when the temporary folder itself is
    // reached through a link.
    for (auto name : {"Desktop", "Documents", "Downloads"}) fs::create_directories(tmp / name);
    desktop = fs::canonical(tmp / "Desktop");
    downloads = fs::canonical(tmp / "Downloads");
    // Appended after canonicalizing because the folder is not there yet. The tests that need parts
    // of it create them.
    school = fs::canonical(tmp / "Documents") / "School Files";
    roots = Roots{.desktop = desktop.string(), .documents = fs::canonical(tmp / "Documents").string(),
                  .downloads = downloads.string()};
    state = testing::make_app_state(tmp / "data", roots);
  }

  fs::path put(const fs::path& folder, const std::string& name, std::int64_t modified) {
    fs::path file = folder / name;
    tmp.write(fs::relative(file, tmp.path()).string());
    // Access and modification time both get the given whole second, so newest-first order does not
    // depend on how fast the test writes its files.
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return file;
  }

  OrganizePlan plan() {
    auto planned = build_organize_plan(roots, builtin_subject_rules());
    // An ASSERT cannot be used in a function that returns a value. A failed plan is recorded as a
    // failure here, and the caller carries on with an empty plan.
    EXPECT_TRUE(planned);
    return planned.value_or(OrganizePlan{});
  }

  // Declared before the state, so it is destroyed after the fixture has let go of its reference to
  // the state.
  testing::TempFolder tmp;
  fs::path desktop, downloads, school;
  Roots roots;
  std::shared_ptr<AppState> state;
};

TEST_F(OrganizeTest, EmptyOrMissingSourcesGiveAnEmptyPlan) {
  EXPECT_EQ(dump_json(write_organize_plan(plan())), R"({"moves":[],"folders":[],"skipped":0})");
  // A root that names a missing folder and a root that is not set are both read as having no
  // files, not as an error.
  roots.desktop = (tmp / "gone").string();
  roots.downloads.reset();
  EXPECT_TRUE(plan().moves.empty());
}

TEST_F(OrganizeTest, DesktopFilesComeFirstNewestFirstThenDownloads) {
  put(desktop, "old.pdf", 1000);
  put(desktop, "new.pdf", 3000);
  put(downloads, "newest of all.pdf", 9000);
  put(downloads, "older download.pdf", 2000);
  // The source ranks before the time: "old.pdf" at 1000 still precedes the download at 9000. Time
  // only orders files within one source.
  EXPECT_EQ(move_names(plan()), (std::vector<std::string>{"new.pdf", "old.pdf", "newest of all.pdf", "older download.pdf"}));
}

TEST_F(OrganizeTest, WhatIsSkippedAndCountedAndWhatIsNotCounted) {
  put(desktop, "Setup.EXE", 100);
  put(desktop, "photo.jpg.lnk", 100);
  put(desktop, "desktop.ini", 100);
  put(desktop, "launcher.desktop", 100);
  put(desktop, "Report.PDF", 100);
  put(desktop, "notes.tar.gz", 100);
  put(desktop, "movie.mp4.part", 100);
  put(desktop, "report.crdownload", 100);
  put(desktop, ".hidden.pdf", 100);
  put(desktop, "~$lock.docx", 100);
  fs::create_directories(desktop / "Folder");
  // The link's target is a real PDF in the same folder. If links were followed, there would be a
  // second move for it.
  fs::create_symlink(desktop / "Report.PDF", desktop / "link.pdf");
  auto planned = plan();
  // Twelve entries were placed: one is planned and five are counted as skipped. The other six
  // appear in neither number, so skipped is not simply everything that stays.
  EXPECT_EQ(planned.skipped, 5u);
  ASSERT_EQ(planned.moves.size(), 1u);
  EXPECT_EQ(planned.moves[0].name, "Report.PDF");
  // Only the extension is lower-cased. The name and path keep the capitals, as they must to find
  // the file on a case-sensitive disk.
  EXPECT_EQ(planned.moves[0].ext, "pdf");
  EXPECT_EQ(planned.moves[0].kind, "pdf");
  EXPECT_EQ(planned.moves[0].path, (desktop / "Report.PDF").string());
}

// This desktop's installers and archives stay, as Windows' installers and zip files do, and the
// dialog counts them among the files that stay.
TEST_F(OrganizeTest, LinuxInstallersAndArchivesStayAndAreCounted) {
  const char* staying[] = {"Zoom.AppImage", "zoom_amd64.deb", "zoom.x86_64.rpm", "driver-installer.run",
                           "GIMP.flatpakref", "lesson files.tar.gz", "backup.tgz", "photos.tar.xz",
                           "tool.snap", "logs.tar.zst", "old.tar.bz2", "scans.7z", "forms.rar", "notes.tar"};
  for (const char* name : staying) put(downloads, name, 100);
  put(downloads, "Grade 5 Math Quiz.docx", 100);
  auto planned = plan();
  EXPECT_EQ(move_names(planned), std::vector<std::string>{"Grade 5 Math Quiz.docx"});
  // The Desktop is empty here, so the whole count comes from Downloads. Taking it from the array
  // keeps it right when a name is added.
  EXPECT_EQ(planned.skipped, std::size(staying));
}

TEST_F(OrganizeTest, AProgramWithoutAProgramExtensionStaysAndIsCounted) {
  auto script = put(desktop, "install", 100);
  std::ofstream(script, std::ios::trunc) << "#!/bin/sh\n";
  auto notes = put(desktop, "notes", 100);  // the execute bit alone, as on a FAT stick
  // Both files get the same mode after their contents are written, so the leading "#!" is what
  // tells the program from the notes.
  for (const auto& file : {script, notes}) fs::permissions(file, static_cast<fs::perms>(0755), fs::perm_options::replace);
  auto planned = plan();
  EXPECT_EQ(planned.skipped, 1u);
  EXPECT_EQ(move_names(planned), std::vector<std::string>{"notes"});
}

TEST_F(OrganizeTest, FoldersByCountThenText) {
  put(desktop, "Grade 5 Math a.docx", 10);
  put(desktop, "Grade 5 Math b.docx", 11);
  put(desktop, "Grade 5 Math c.docx", 12);
  put(desktop, "Grade 5 Science.docx", 13);
  put(desktop, "Grade 6 English.docx", 14);
  fs::create_directories(school / "Grade 5" / "Science");
  fs::create_directories(school / "Grade 6");
  // The folder then has to be reported as not existing, although something is present at that
  // path.
  tmp.write(fs::relative(school / "Grade 6" / "English", tmp.path()).string());  // a file where the folder would be
  auto planned = plan();
  ASSERT_EQ(planned.folders.size(), 3u);
  // Math leads with three files although they are the oldest. Science and English have one each,
  // so their paths decide: "Grade 5/Science" sorts before "Grade 6/English".
  EXPECT_EQ(planned.folders[0].dir, (school / "Grade 5" / "Math").string());
  EXPECT_EQ(planned.folders[0].count, 3u);
  EXPECT_FALSE(planned.folders[0].exists);
  EXPECT_EQ(planned.folders[1].dir, (school / "Grade 5" / "Science").string());
  EXPECT_TRUE(planned.folders[1].exists);
  EXPECT_EQ(planned.folders[2].dir, (school / "Grade 6" / "English").string());
  EXPECT_FALSE(planned.folders[2].exists);
  // Moves are ordered by time, not by folder: the English file, at 14, is the newest.
  EXPECT_EQ(planned.moves[0].reason, "Grade 6, English, from the name");

  const Json reply = write_organize_plan(planned);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reply["moves"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "ext", "kind", "modified", "destDir", "reason"}));
  EXPECT_EQ(reply["moves"][0]["modified"], 14);
}

TEST_F(OrganizeTest, NoDocumentsFolderFailsBothCommands) {
  roots.documents.reset();
  auto planned = build_organize_plan(roots, builtin_subject_rules());
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().message, messages::kDocumentsNotFound);
  auto no_documents = testing::make_app_state(tmp / "data2", roots);
  // The run fails even with no paths to move, so a missing Documents folder is reported before an
  // empty list can count as success.
  auto ran = run_organize(*no_documents, {});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ErrorCode::NotFound);
}

TEST_F(OrganizeTest, RunMovesTheChosenFilesAsOneBatch) {
  auto a = put(desktop, "Grade 5 Math a.docx", 10);
  auto b = put(desktop, "Grade 5 Math b.docx", 11);
  auto c = put(downloads, "IMG_1.jpg", 12);
  auto left = put(downloads, "left alone.pdf", 13);
  testing::LogCapture log;
  // Covers a trailing slash, a path sent twice and a path that does not exist. The repeated one
  // counts once: five paths give three moves and one failure.
  auto ran = run_organize(*state, {a.string() + "/", b.string(), b.string(), c.string(), "/nowhere/x.pdf"});
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_TRUE(ran->batch.starts_with("organize-"));
  EXPECT_EQ(ran->moved, 3u);
  EXPECT_EQ(ran->folders, 2u);
  EXPECT_EQ(ran->failed, std::vector<std::string>{"x.pdf"}) << "a path that is not there did not move";
  EXPECT_TRUE(fs::exists(school / "Grade 5" / "Math" / "Grade 5 Math a.docx"));
  EXPECT_TRUE(fs::exists(school / "Grade 5" / "Math" / "Grade 5 Math b.docx"));
  EXPECT_TRUE(fs::exists(left));
  EXPECT_TRUE(log.contains(fmt::format("organize {}: moved 3 files into 2 folders, 1 failed", ran->batch)));

  auto db = lock_db(*state);
  auto query = db->prepare("SELECT COUNT(*) FROM ops WHERE kind = 'move' AND status = 'done' AND automatic = 0 AND batch = ?1");
  ASSERT_TRUE(query && query->bind(1, ran->batch) && query->step().value_or(false));
  // Each moved file has its own finished row under the batch, marked as not automatic, so the rows
  // agree with the moved count.
  EXPECT_EQ(query->integer(0).value_or(0), 3);
}

TEST_F(OrganizeTest, AnEmptyRunStillTakesABatch) {
  put(desktop, "a.pdf", 10);
  testing::LogCapture log;
  auto ran = run_organize(*state, {});
  ASSERT_TRUE(ran);
  // The batch name is generated on each run, so it is spliced into the expected text.
  EXPECT_EQ(dump_json(write_organize_result(*ran)), R"({"batch":")" + ran->batch + R"(","moved":0,"folders":0,"failed":[]})");
  EXPECT_TRUE(ran->batch.starts_with("organize-"));
  EXPECT_TRUE(log.contains(fmt::format("organize {}: moved 0 files into 0 folders, 0 failed", ran->batch)));
}

TEST_F(OrganizeTest, AFailedMoveIsListedByNameAndTheRunGoesOn) {
  auto a = put(desktop, "Grade 5 Math a.docx", 10);
  auto b = put(desktop, "Grade 5 Math b.docx", 11);
  // The destination is a file, so nothing can be moved into it.
  tmp.write(fs::relative(school / "Grade 5", tmp.path()).string());
  auto c = put(desktop, "IMG_2.jpg", 12);
  testing::LogCapture log;
  auto ran = run_organize(*state, {a.string(), b.string(), c.string()});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->moved, 1u);
  // The paths were sent as a, b, but the failures come back newest first: b at 11, then a at 10.
  EXPECT_EQ(ran->failed, (std::vector<std::string>{"Grade 5 Math b.docx", "Grade 5 Math a.docx"}));
  EXPECT_TRUE(fs::exists(a));
  EXPECT_EQ(log.messages("kelbo_lib::organize").size(), 3u);
}

// A file deleted while the dialog was open did not stay anywhere: it is not among the files left
// where they were (which the page says may be open in another program).
TEST_F(OrganizeTest, AFileDeletedSinceThePlanIsNotListedAsLeftBehind) {
  auto kept = put(desktop, "Grade 5 Math Quiz.docx", 10);
  auto deleted = put(desktop, "lesson plan.pdf", 11);
  auto downloaded = put(downloads, "seating plan.xlsx", 12);
  // Shows that all three files would have been moved, so their absence from the failures below is
  // due to the deletion.
  ASSERT_EQ(plan().moves.size(), 3u);
  fs::remove(deleted);
  fs::remove(downloaded);
  testing::LogCapture log;
  auto ran = run_organize(*state, {kept.string(), deleted.string(), downloaded.string()});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->moved, 1u);
  // Differs from "/nowhere/x.pdf" in the batch test, which is listed as failed: these two paths
  // lie directly in the Desktop and Downloads folders, so a missing file there is taken as
  // deleted.
  EXPECT_TRUE(ran->failed.empty());
  // The lines give the kind of file and leave out its name.
  EXPECT_EQ(log.messages("kelbo_lib::organize"),
            (std::vector<std::string>{"organize: a PDF file was no longer there",
                                      "organize: an Excel file was no longer there",
                                      fmt::format("organize {}: moved 1 files into 1 folders, 0 failed", ran->batch)}));
}

TEST_F(OrganizeTest, PathsItRefusesAreNamedAsFailed) {
  auto planned = put(desktop, "Grade 5 Math a.docx", 10);
  auto outside = tmp.write("Elsewhere/Grade 5 Math b.docx");
  auto in_documents = tmp.write("Documents/notes.pdf");
  auto desktop_folder = desktop / "Unit 1";
  fs::create_directories(desktop_folder);
  testing::LogCapture log;
  // Refused in turn: a file outside the sources, an empty path, a relative path, a file already in
  // Documents and a folder. The valid path comes last to show that refusals do not end the run.
  auto ran = run_organize(*state, {outside.string(), "", "Desktop/Grade 5 Math a.docx", in_documents.string(),
                                   desktop_folder.string(), planned.string()});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->moved, 1u);
  // Refused paths keep the order they were sent in and are named by their last part, which is
  // empty for the empty path.
  EXPECT_EQ(ran->failed, (std::vector<std::string>{"Grade 5 Math b.docx", "", "Grade 5 Math a.docx", "notes.pdf",
                                                   "Unit 1"}));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(in_documents));
  EXPECT_TRUE(fs::is_directory(desktop_folder));
  EXPECT_TRUE(log.contains(fmt::format("organize {}: moved 1 files into 1 folders, 5 failed", ran->batch)));
}

}  // namespace
}  // namespace kelbo
