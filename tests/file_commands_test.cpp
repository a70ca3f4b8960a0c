// The four commands as the page calls them: their arguments, their replies and failure lines,
// with an opener and a clipboard that only keep what they are asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/dispatcher.hpp"
#include "error/messages.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/desktop_fakes.hpp"
#include "support/log_capture.hpp"
#include "support/roots_sandbox.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture, so what the fakes have recorded starts empty and holds only the
// calls of that test.
struct FileCommandsTest : ::testing::Test, testing::RootsSandbox {
  testing::FakeOpener opener;
  testing::FakeClipboard clipboard;
  ThreadPool pool{"test-pool", 2};
  // Holds plain pointers to the members above. It is declared last and so destroyed first, while
  // they still exist.
  commands::CommandContext context;

  void SetUp() override {
    context.pool = &pool;
    // The state keeps its data inside the temporary folder and uses the sandbox roots, so commands
    // judge paths against those and not against the user's own folders.
    context.state = testing::make_app_state(temp / "data", roots);
    context.opener = &opener;
    context.clipboard = &clipboard;
  }
};

TEST_F(FileCommandsTest, SuccessAnswersNull) {
  auto plan = temp.write("Desktop/plan.docx");
  for (auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"copy_files", {{"paths", {plan.string()}}}},
           {"open_path", {{"path", plan.string()}}},
           {"reveal_path", {{"path", plan.string()}}},
           {"open_school_files", Json::object()}}) {
    auto answer = testing::call_command(context, name, args);
    EXPECT_EQ(answer.envelope().dump(), R"({"ok":true,"value":null})") << name;
  }
  // One call puts the whole list on the clipboard at once, and the other three commands leave it
  // alone.
  EXPECT_EQ(clipboard.puts, std::vector<std::vector<std::string>>{{plan.string()}});
  // The requests of the three opening commands gather in the order of the calls. The last path
  // comes from the command itself, which was given no arguments.
  EXPECT_EQ(opener.requests, (std::vector<testing::FakeOpener::Request>{
                                 {"open", plan.string()},
                                 {"show", plan.string()},
                                 {"open", (documents / "School Files").string()}}));
}

TEST_F(FileCommandsTest, FailuresAreErrorRepliesWithTheirLogLines) {
  const std::string gone = (desktop / "gone.docx").string();
  const std::string outside = (temp / "Pictures/photo.jpg").string();
  struct Case {
    std::string name;
    Json args;
    Json error;
    std::string logged;
  };
  // The reply carries the full path for the page, while the log line names only the kind of file.
  // The lines are compared whole, so a path slipping into the log would fail the test.
  const Case cases[] = {
      {"open_path", {{"path", gone}},
       {{"code", "notFound"}, {"message", messages::kFileNotFound}, {"path", gone}},
       std::string("open_path: ") + messages::kFileNotFound + " (NotFound) for a Word file"},
      {"reveal_path", {{"path", outside}},
       {{"code", "outsideRoots"}, {"message", messages::kOutsideRoots}, {"path", outside}},
       std::string("reveal_path: ") + messages::kOutsideRoots + " (OutsideRoots) for an image"},
      {"copy_files", {{"paths", {gone}}},
       {{"code", "notFound"}, {"message", messages::kFileNotFound}, {"path", gone}},
       std::string("copy_files: ") + messages::kFileNotFound + " (NotFound) for a Word file"},
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    auto answer = testing::call_command(context, c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.value, c.error) << c.name;
    // Only the first line is compared; at() throws if nothing was logged, which fails the test
    // too.
    EXPECT_EQ(log.messages("kelbo_lib::commands").at(0), c.logged);
  }
  // A refused path must not reach the desktop, whichever command it came through.
  EXPECT_TRUE(opener.requests.empty());
  EXPECT_TRUE(clipboard.puts.empty());
}

TEST_F(FileCommandsTest, MissingOrWrongArgumentsAreRefusedBeforeTheBody) {
  // Covers a missing argument, a string in place of a list, a list of numbers and a number in
  // place of a path.
  for (auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"copy_files", Json::object()},
           {"copy_files", {{"paths", "/not/a/list"}}},
           {"copy_files", {{"paths", {1, 2}}}},
           {"open_path", Json::object()},
           {"reveal_path", {{"path", 7}}}}) {
    auto answer = testing::call_command(context, name, args);
    EXPECT_FALSE(answer.ok) << name;
    // A plain string sets these refusals apart from failures in the command body, which answer an
    // object with code, message and path.
    EXPECT_TRUE(answer.value.is_string()) << name << ": " << answer.value.dump();
  }
  EXPECT_TRUE(opener.requests.empty());
  EXPECT_TRUE(clipboard.puts.empty());
}

}  // namespace
}  // namespace kelbo
