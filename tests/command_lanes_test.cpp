// The program's own command table held to its lanes: while the copy pool and the network pool are
// busy to the last thread, every command that is not itself a long one still answers, and a change
// waits among the copies only when it copies files to another drive.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "db/settings.hpp"
#include "ops/moves.hpp"
#include "support/desktop_fakes.hpp"
#include "support/file_systems.hpp"
#include "support/ops_fixture.hpp"
#include "support/patience.hpp"
#include "support/recycle_bin_probe.hpp"
#include "support/todo_state.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// The commands that may wait long: the update commands wait on the update server, and restart_app
// is never answered.
const std::set<std::string> kLongCommands = {"check_update", "install_update", "restart_app"};

// A pool whose threads are all held until the test lets them go; whatever is queued on it waits.
class HeldPool {
 public:
  explicit HeldPool(const char* name) : pool_(name, 1) {
    pool_.submit([opened = opened_] { opened.wait(); });
  }
  ~HeldPool() { let_go(); }
  void let_go() {
    if (!released_) gate_.set_value();
    released_ = true;
  }
  ThreadPool* get() { return &pool_; }

 private:
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  bool released_ = false;
  ThreadPool pool_;  // last: its threads are joined before the gate goes
};

class CommandLanes : public testing::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    state.reset();
    state = testing::make_todo_state(tmp / "data", roots());
    context.state = state;
    context.pool = &quick;
    context.copy_pool = copies.get();
    context.network_pool = network.get();
    context.opener = &opener;
    context.clipboard = &clipboard;
    context.recycle_bin = &bin;
  }

  // Calls the command the way the page does; the answer comes when it comes.
  std::future<Answer> start(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    commands::Call call{name, std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); }};
    EXPECT_TRUE(commands::invoke_handler(commands::command_table(), context, call)) << name;
    return answer;
  }

  // A done move of a new file from the Desktop into `folder`, for an undo to take back.
  std::int64_t moved_file(const std::string& name, const fs::path& folder) {
    auto moved = move_one(*state, tmp.write("Desktop/" + name, "lesson plan").string(), folder.string(), OpKind::Move,
                          std::nullopt);
    EXPECT_TRUE(moved) << moved.error().message;
    return journal().back().id;
  }

  testing::FakeOpener opener;
  testing::FakeClipboard clipboard;
  fs::path trash = testing::empty_test_trash();
  testing::RecycleBinProbe bin;
  // One thread, so that calls run in the order they were made. The pools go first when the test
  // ends, so that a body still queued finds what it uses.
  ThreadPool quick{"lanes-quick", 1};
  HeldPool copies{"lanes-copies"};
  HeldPool network{"lanes-network"};
};

TEST_F(CommandLanes, EveryCommandButTheLongOnesAnswersWhileTheCopyAndNetworkPoolsAreHeld) {
  const std::string file = tmp.write("Desktop/plan.txt", "lesson plan").string();
  const std::string lessons = (documents / "Lessons").string();
  const std::string path = (desktop / "Report.txt").string();
  tmp.write("Desktop/Report.txt", "report");
  fs::create_directories(tmp / "Extra");
  const std::int64_t move_to_undo = moved_file("undo-me.txt", documents / "Lessons");

  // Arguments each command can read, on real files where it matters: the changes are changes
  // within one file system, which never wait for a copy.
  std::map<std::string, Json> calls = {
      {"set_settings", {{"settings", write_settings(Settings{})}}},
      {"renderer_log", {{"level", "info"}, {"message", "a line from the page"}}},
      {"copy_files", {{"paths", {path}}}},
      {"open_path", {{"path", path}}},
      {"reveal_path", {{"path", path}}},
      {"find", {{"query", "report"}, {"filters", Json::object()}}},
      {"set_pinned", {{"path", path}, {"pinned", true}}},
      {"forget_pin", {{"path", path}}},
      {"preview", {{"path", path}}},
      {"recycle_files", {{"paths", {tmp.write("Desktop/old.txt").string()}}}},
      {"add_folder", {{"path", (tmp / "Extra").string()}}},
      {"remove_folder", {{"path", (tmp / "Extra").string()}}},
      {"add_template", {{"path", path}}},
      {"remove_template", {{"id", 99}}},
      {"use_template", {{"id", 1}}},
      {"move_files", {{"paths", {file}}, {"destination", lessons}}},
      {"move_each", {{"moves", {{{"path", tmp.write("Desktop/each.txt").string()}, {"destination", lessons}}}}}},
      {"rename_file", {{"path", tmp.write("Desktop/draft.txt").string()}, {"newStem", "final"}, {"pickFree", true}}},
      {"create_folder", {{"parent", documents.string()}, {"name", "Quarter 2"}}},
      {"undo", {{"id", move_to_undo}}},
      {"undo_batch", {{"batch", "move-none"}}},
      {"organize_run", {{"paths", {tmp.write("Downloads/worksheet.pdf").string()}}}},
      {"add_task", {{"title", "Mark the quizzes"}, {"due", nullptr}}},
      {"update_task", {{"id", 1}, {"title", "Mark the tests"}, {"due", nullptr}, {"repeat", "never"}}},
      {"complete_task", {{"id", 1}}},
      {"reopen_task", {{"id", 1}}},
      {"delete_task", {{"id", 1}}},
      {"restore_task", {{"id", 1}}},
      {"attach_file", {{"id", 1}, {"path", path}}},
      {"detach_file", {{"id", 1}, {"path", path}}},
  };

  std::vector<std::pair<std::string, std::future<Answer>>> answers;
  for (const auto& command : commands::command_table()) {
    const std::string name(command.name);
    if (kLongCommands.contains(name)) continue;
    answers.emplace_back(name, start(name, calls.contains(name) ? calls[name] : Json::object()));
  }
  const auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
  std::vector<std::string> waited;
  for (auto& [name, answer] : answers) {
    if (answer.wait_until(deadline) != std::future_status::ready) {
      waited.push_back(name);
      continue;
    }
    // A refusal of the shell comes before the body is placed: it would prove nothing here.
    const Answer got = answer.get();
    EXPECT_FALSE(!got.ok && got.value.is_string()) << name << " was refused: " << got.value;
  }
  EXPECT_EQ(waited, std::vector<std::string>{}) << "these waited behind the held pools";
}

TEST_F(CommandLanes, AMoveWithinOneDriveAndItsUndoGoAheadOfHeldCopies) {
  const std::int64_t earlier = moved_file("earlier.txt", documents / "Lessons");
  const fs::path note = tmp.write("Desktop/note.txt", "lesson plan");

  Answer moved = call("move_files", {{"paths", {note.string()}}, {"destination", (documents / "Week 2").string()}});
  ASSERT_TRUE(moved.ok) << moved.value;
  EXPECT_TRUE(fs::exists(documents / "Week 2/note.txt"));
  Answer undone = call("undo", {{"id", earlier}});
  ASSERT_TRUE(undone.ok) << undone.value;
  EXPECT_TRUE(fs::exists(desktop / "earlier.txt"));
}

// Changes that copy to another drive (a file system of its own, mounted in Downloads) wait among
// the held copies; a move within one drive made after them is answered first.
TEST_F(CommandLanes, ChangesThatCopyToAnotherDriveWaitAmongTheCopies) {
  testing::ScratchMount stick(downloads / "Stick", "tmpfs");
  if (!stick.ready()) GTEST_SKIP() << stick.why_not();
  const std::int64_t onto_stick = moved_file("on-stick.txt", stick.path());
  const fs::path video = tmp.write("Desktop/video.mp4", "frames");

  auto copy = start("move_files", {{"paths", {video.string()}}, {"destination", stick.path().string()}});
  auto copy_back = start("undo", {{"id", onto_stick}});
  auto rename_like = start("move_files", {{"paths", {tmp.write("Desktop/note.txt").string()}},
                                          {"destination", (documents / "Week 2").string()}});
  ASSERT_EQ(rename_like.wait_for(testing::kPatience), std::future_status::ready);
  EXPECT_TRUE(rename_like.get().ok);
  // The quick pool has one thread and took the calls in order: had either copy stayed there, it
  // would have been answered before the move made after it.
  EXPECT_EQ(copy.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(copy_back.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  copies.let_go();
  EXPECT_TRUE(copy.get().ok);
  EXPECT_TRUE(copy_back.get().ok);
  EXPECT_TRUE(fs::exists(stick.path() / "video.mp4"));
  EXPECT_TRUE(fs::exists(desktop / "on-stick.txt"));
}

}  // namespace
}  // namespace kelbo
