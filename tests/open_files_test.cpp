/*
 * Runs open_path, reveal_path and open_school_files against a FakeOpener that records its
 * requests, so no desktop program starts. The first two share the table kCommands, and their cases
 * run for both. A path goes through the check against the roots of a RootsSandbox and reaches the
 * opener in canonical form; a refused path stops before it. When the opener itself fails, its
 * reason goes to the log and the caller gets the command's fixed sentence.
 */
#include "ops/open_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "error/messages.hpp"
#include "support/desktop_fakes.hpp"
#include "support/log_capture.hpp"
#include "support/roots_sandbox.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

using testing::FakeOpener;

using Sandbox = testing::RootsSandbox;

using Body = Result<void> (*)(const Roots&, const std::string&, Opener&);

// What differs between the two commands: name begins the log line, action is the word FakeOpener
// records for the request, and failure is the sentence the user gets when the opener refuses.
struct Command {
  const char* name;
  Body body;
  const char* action;
  const char* failure;
};

const Command kCommands[] = {
    {"open_path", open_path, "open", messages::kOpenFailed},
    {"reveal_path", reveal_path, "show", messages::kRevealFailed},
};

TEST(OpenFiles, HandsTheCanonicalPathToTheOpenerAndLogsNothing) {
  Sandbox box;
  auto setup = box.temp.write("Desktop/Setup.exe");
  fs::create_symlink(setup, box.documents / "setup link");
  for (auto& command : kCommands) {
    // Each pair is the path as sent and the path the opener must receive: a plain file, a link
    // that resolves to that file, and a folder that loses its trailing slash.
    for (auto& [sent, handed] : std::vector<std::pair<std::string, std::string>>{
             {setup.string(), setup.string()},
             {(box.documents / "setup link").string(), setup.string()},
             {box.documents.string() + "/", box.documents.string()}}) {
      testing::LogCapture log;
      // A new opener for each pair keeps the requests of one round out of the next, so the list
      // must hold exactly one.
      FakeOpener opener;
      auto done = command.body(box.roots, sent, opener);
      ASSERT_TRUE(done) << command.name << " " << sent << ": " << done.error().message;
      EXPECT_EQ(opener.requests, (std::vector<FakeOpener::Request>{{command.action, handed}})) << command.name;
      EXPECT_TRUE(log.lines().empty()) << command.name;
    }
  }
}

TEST(OpenFiles, RefusedPathsNeverReachTheOpener) {
  Sandbox box;
  auto outside = box.temp.write("Pictures/photo.jpg");
  // Written and then removed, so that Desktop exists and the file alone is missing.
  auto gone = box.temp.write("Desktop/gone.docx");
  fs::remove(gone);
  // The path as the page sent it, not its canonical form, names the missing file.
  const std::string gone_sent = box.desktop.string() + "//gone.docx";
  struct Case {
    std::string sent;
    ErrorCode kind;
    std::string message;
  };
  // The last path is relative. It is refused as incomplete and not as missing, although no such
  // file exists either.
  const Case cases[] = {
      {outside.string(), ErrorCode::OutsideRoots, messages::kOutsideRoots},
      {gone_sent, ErrorCode::NotFound, messages::kFileNotFound},
      {"gone.docx", ErrorCode::InvalidPath, messages::kPathNotComplete},
  };
  for (auto& command : kCommands) {
    for (auto& c : cases) {
      FakeOpener opener;
      auto done = command.body(box.roots, c.sent, opener);
      ASSERT_FALSE(done) << command.name << " " << c.sent;
      EXPECT_EQ(done.error().kind, c.kind);
      EXPECT_EQ(done.error().message, c.message);
      EXPECT_EQ(done.error().path, c.sent);
      EXPECT_TRUE(opener.requests.empty()) << command.name << " " << c.sent;
    }
  }
}

TEST(OpenFiles, TheOpenersReasonIsLoggedAndTheUserGetsTheCommandsSentence) {
  Sandbox box;
  auto plan = box.temp.write("Desktop/plan.docx");
  for (auto& command : kCommands) {
    testing::LogCapture log;
    FakeOpener opener;
    // The file exists and lies within the roots, so this refusal is the one thing that can fail.
    opener.refusal = "No application is registered as handling this file";
    auto done = command.body(box.roots, plan.string(), opener);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ErrorCode::Io);
    EXPECT_EQ(done.error().message, command.failure);
    // The error has no path here, unlike a refused path, which comes back as it was sent.
    EXPECT_FALSE(done.error().path);
    EXPECT_EQ(log.messages("kelbo_lib::commands"),
              std::vector<std::string>{std::string(command.name) +
                                       ": No application is registered as handling this file"});
  }
}

TEST(OpenSchoolFiles, CreatesTheFolderThenOpensIt) {
  Sandbox box;
  FakeOpener opener;
  const fs::path school_files = box.documents / "School Files";
  ASSERT_TRUE(open_school_files(box.roots, opener));
  EXPECT_TRUE(fs::is_directory(school_files));
  // The second call finds the folder in place, which must not count as a failure to create it.
  ASSERT_TRUE(open_school_files(box.roots, opener));  // and again once it is there
  EXPECT_EQ(opener.requests, (std::vector<FakeOpener::Request>{{"open", school_files.string()},
                                                                {"open", school_files.string()}}));
}

TEST(OpenSchoolFiles, Failures) {
  {
    Sandbox box;
    // Without a documents folder there is no place to create School Files in, so the call fails
    // before the opener is asked.
    box.roots.documents.reset();
    FakeOpener opener;
    auto done = open_school_files(box.roots, opener);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ErrorCode::NotFound);
    EXPECT_EQ(done.error().message, messages::kDocumentsNotFound);
    EXPECT_TRUE(opener.requests.empty());
  }
  {
    Sandbox box;
    box.temp.write("Documents/School Files", "a file where the folder should be");
    FakeOpener opener;
    auto done = open_school_files(box.roots, opener);
    ASSERT_FALSE(done);
    // The file system's own failure, translated as every other one.
    const AppError expected = io_error(std::make_error_code(std::errc::not_a_directory));
    // The expected values come from io_error itself, so the test holds the function to the common
    // translation and not to one wording.
    EXPECT_EQ(done.error().kind, expected.kind);
    EXPECT_EQ(done.error().message, expected.message);
    EXPECT_TRUE(opener.requests.empty());
  }
  {
    Sandbox box;
    testing::LogCapture log;
    FakeOpener opener;
    // The folder can be made this time, so the error comes from the last step, the opening.
    opener.refusal = "Failed to find default application";
    auto done = open_school_files(box.roots, opener);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ErrorCode::Io);
    EXPECT_EQ(done.error().message, messages::kOpenSchoolFilesFailed);
    EXPECT_FALSE(done.error().path);
    EXPECT_EQ(log.messages("kelbo_lib::commands"),
              std::vector<std::string>{"open_school_files: Failed to find default application"});
  }
}

}  // namespace
}  // namespace kelbo
