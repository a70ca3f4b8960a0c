// A folder Kelbo looks in on a drive whose every file-system call waits (a FUSE drive whose driver
// is stopped, as a busy or hung stick): the start-up summary still answers, and so does the check
// of a path on another drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "commands/app_commands.hpp"
#include "support/file_systems.hpp"
#include "support/ops_fixture.hpp"
#include "support/patience.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// Runs `work` on a thread of its own and gives its result when it comes within the patience; a
// call that waits on the drive then fails the test instead of holding it. The thread keeps what
// it uses, so that it can end after the test, once the drive goes on.
template <class Work>
auto in_time(Work work) -> std::optional<decltype(work())> {
  auto result = std::make_shared<std::promise<decltype(work())>>();
  auto answer = result->get_future();
  std::thread([work = std::move(work), result] { result->set_value(work()); }).detach();
  if (answer.wait_for(testing::kPatience) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// The threads of this process that look at root folders.
int root_looks_under_way() {
  int looks = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    looks += name == "kelbo-roots";
  }
  return looks;
}

bool lists(const Json& list, const std::string& folder) {
  return std::ranges::find(list, Json(folder)) != list.end();
}

class StoppedDrive : public testing::OpsTest {
 protected:
  void SetUp() override {
    OpsTest::SetUp();
    if (!stick.ready()) GTEST_SKIP() << stick.why_not();
    // Reached through a link, so that the root as stored and as last seen differ.
    fs::create_directory_symlink(stick.path(), link);
    use_roots(roots({link}));
  }

  std::optional<Json> app_info() {
    return in_time([state = state] { return commands::app_info(*state, 1'800'000'000).value_or(Json()); });
  }

  // Nothing answered from the kernel's cache: with its driver stopped, the drive answers nothing.
  testing::LoopMount stick{tmp / "Stick", testing::LoopMount::Kind::Fat, 16, testing::LoopMount::Caching::None};
  fs::path link = tmp / "Stick link";
};

TEST_F(StoppedDrive, TheSummaryAndThePathsOfOtherDrivesStillAnswer) {
  tmp.write("Documents/plan.docx");
  const std::string plan = (documents / "plan.docx").string();
  {
    testing::StoppedDriver stopped(stick);
    ASSERT_TRUE(stopped.ready()) << stopped.why_not();

    // Never seen yet: the drive's root is listed as stored.
    auto info = app_info();
    ASSERT_TRUE(info) << "get_app_info waited on the stopped drive";
    EXPECT_TRUE(lists((*info)["roots"], link.string())) << (*info)["roots"];
    EXPECT_TRUE(lists((*info)["removableRoots"], link.string())) << (*info)["removableRoots"];
    auto inside = in_time([roots = state->roots, plan] { return require_inside_roots(roots, plan); });
    ASSERT_TRUE(inside) << "a path in Documents waited on the stopped drive";
    EXPECT_EQ(*inside, plan);

    // Asked about again and again, the drive holds one look, not one per call.
    for (int call = 0; call < 3; ++call) ASSERT_TRUE(app_info());
    EXPECT_TRUE(testing::wait_until([] { return root_looks_under_way() == 1; })) << root_looks_under_way();
  }
  // The drive goes on: its look ends, and the next summary sees it.
  ASSERT_TRUE(testing::wait_until([] { return root_looks_under_way() == 0; }));
  const std::string seen = fs::canonical(stick.path()).string();
  ASSERT_TRUE(testing::wait_until([&] {
    auto info = app_info();
    return info && lists((*info)["roots"], seen);
  }));

  // Stopped again, it is listed as it was last seen.
  {
    testing::StoppedDriver stopped(stick);
    ASSERT_TRUE(stopped.ready()) << stopped.why_not();
    auto info = app_info();
    ASSERT_TRUE(info) << "get_app_info waited on the stopped drive";
    EXPECT_TRUE(lists((*info)["roots"], seen)) << (*info)["roots"];
    EXPECT_FALSE(lists((*info)["roots"], link.string())) << (*info)["roots"];
  }
  // Nothing is left looking at the drive when it is taken down.
  EXPECT_TRUE(testing::wait_until([] { return root_looks_under_way() == 0; }));
}

}  // namespace
}  // namespace kelbo
