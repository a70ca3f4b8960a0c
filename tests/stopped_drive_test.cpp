// A folder Kelbo looks in on a drive whose every file-system call waits (a FUSE drive whose driver
// is stopped, as a busy or hung stick): the start-up summary still answers, and so does the check
// of a path on another drive; settling a change that waits for that drive holds up no reader of
// the journal.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "commands/app_commands.hpp"
#include "ops/journal.hpp"
#include "ops/settle.hpp"
#include "support/file_systems.hpp"
#include "support/ops_fixture.hpp"
#include "support/patience.hpp"
#include "support/recycle_bin_probe.hpp"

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

// Whether the thread of this process named `name` waits in a system call that is no wait for a
// lock, as a call to a drive whose driver is stopped waits.
bool waits_in_a_call(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    const auto state_at = stat.rfind(") ");
    const char state = state_at == std::string::npos ? '?' : stat[state_at + 2];
    std::string call;
    std::ifstream(task.path() / "syscall") >> call;
    return (state == 'S' || state == 'D') && call != "running" && call != std::to_string(SYS_futex);
  }
  return false;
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

TEST_F(StoppedDrive, SettlingAChangeThatWaitsForItHoldsUpNoReaderOfTheJournal) {
  // A move from the stick that an exit cut short while the stick was out: it waits for the stick.
  std::int64_t id = 0;
  {
    auto db = lock_db(*state);
    auto begun = begin_op(*db, OpKind::Move, stick.path() / "plan.docx", documents / "plan.docx", false, std::nullopt);
    ASSERT_TRUE(begun) << begun.error().message;
    id = *begun;
    ASSERT_TRUE(db_execute(*db, "UPDATE ops SET waiting_for = ?2 WHERE id = ?1", {id, stick.path().string()}));
  }
  auto bin = testing::test_trash();
  std::future<Result<std::int64_t>> settled;
  {
    testing::StoppedDriver stopped(stick);
    ASSERT_TRUE(stopped.ready()) << stopped.why_not();
    // The stick is plugged in again, but its driver does not answer yet.
    settled = std::async(std::launch::async, [state = state, &bin] {
      pthread_setname_np(pthread_self(), "test-settle");
      return ops::settle_waiting(*state, *bin);
    });
    ASSERT_TRUE(testing::wait_until([] { return waits_in_a_call("test-settle"); }));
    auto status = in_time([state = state, id] {
      auto db = lock_db(*state);
      return load_op(*db, id).value().value().status;
    });
    ASSERT_TRUE(status) << "the journal waited while settling looked at the stopped drive";
    EXPECT_EQ(*status, "pending");
  }
  // The driver goes on: the change is settled, by what the drive shows.
  ASSERT_TRUE(settled.get());
  auto db = lock_db(*state);
  const auto entry = load_op(*db, id).value().value();
  EXPECT_EQ(entry.status, "failed");
  EXPECT_EQ(entry.waiting_for, std::nullopt);
}

}  // namespace
}  // namespace kelbo
