#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>

#include "support/patience.hpp"
#include "support/temp_folder.hpp"
#include "worker/folder_watcher.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

constexpr auto kDebounce = 150ms;
using testing::kPatience;

// Keeps every report a watcher delivers, for the test thread to wait on.
class Reports {
 public:
  WatchHandler handler() {
    return [this](const WatchReport& report) {
      std::lock_guard lock(mutex_);
      if (report)
        batches_.push_back(*report);
      else
        errors_.push_back(report.error());
      changed_.notify_all();
    };
  }

  // Waits until the path has been reported (that many times); true when it was.
  bool wait_for(const fs::path& path, int times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return count_locked(path) >= times; });
  }

  bool wait_for_error() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return !errors_.empty(); });
  }

  int count(const fs::path& path) {
    std::lock_guard lock(mutex_);
    return count_locked(path);
  }

  std::vector<std::vector<fs::path>> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  int count_locked(const fs::path& path) const {
    int n = 0;
    for (auto& batch : batches_) n += static_cast<int>(std::count(batch.begin(), batch.end(), path));
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<fs::path>> batches_;
  std::vector<std::string> errors_;
};

class FolderWatcherTest : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds debounce = kDebounce) {
    auto created = FolderWatcher::create(debounce, reports.handler());
    ASSERT_TRUE(created) << created.error();
    watcher = std::move(*created);
    auto watched = watcher->watch(tmp.path());
    ASSERT_TRUE(watched) << watched.error();
  }

  TempFolder tmp;
  Reports reports;
  std::unique_ptr<FolderWatcher> watcher;
};

TEST_F(FolderWatcherTest, CreatedChangedRenamedAndDeletedFilesAreReported) {
  fs::create_directories(tmp / "Grade 5" / "Math");
  start();

  auto plan = tmp.write("Grade 5/Math/plan.docx", "one");
  ASSERT_TRUE(reports.wait_for(plan));
  auto renamed = tmp / "Grade 5/Math/plan final.docx";
  fs::rename(plan, renamed);
  ASSERT_TRUE(reports.wait_for(renamed));
  EXPECT_EQ(reports.count(plan), 2);  // the old name is reported too: its file has gone
  fs::remove(renamed);
  EXPECT_TRUE(reports.wait_for(renamed, 2));
}

TEST_F(FolderWatcherTest, ABurstOfChangesToOneFileArrivesOnceAfterItGoesQuiet) {
  start(1s);
  auto notes = tmp / "notes.txt";
  // Stamped before each write: the watcher sees the change after the stamp, however long the
  // write itself takes on a busy machine.
  std::chrono::steady_clock::time_point last_write;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    last_write = std::chrono::steady_clock::now();
    std::ofstream(notes, std::ios::app) << i;
  }
  ASSERT_TRUE(reports.wait_for(notes));
  EXPECT_GE(std::chrono::steady_clock::now() - last_write, 1s);
  // A later file falls due after anything still pending for the burst: once it has arrived, a
  // second report of the burst would have arrived too.
  auto later = tmp.write("later.txt");
  ASSERT_TRUE(reports.wait_for(later));
  EXPECT_EQ(reports.count(notes), 1);
}

// Each path falls due on its own quiet time, so a busy machine may split a burst over two
// deliveries; what must hold is the order of first change and one report per path.
TEST_F(FolderWatcherTest, PathsOfABurstArriveOnceEachInTheOrderTheyFirstChanged) {
  start(1s);
  auto a = tmp.write("a.txt");
  auto b = tmp.write("b.txt");
  auto c = tmp.write("c.txt");
  ASSERT_TRUE(reports.wait_for(c));
  std::vector<fs::path> delivered;
  for (auto& batch : reports.batches()) delivered.insert(delivered.end(), batch.begin(), batch.end());
  EXPECT_EQ(delivered, (std::vector<fs::path>{a, b, c}));
}

TEST_F(FolderWatcherTest, FoldersCreatedOrMovedInAfterTheStartAreWatchedToo) {
  TempFolder outside;
  fs::create_directories(outside / "Unit 2");
  start();

  fs::create_directories(tmp / "New term" / "Week 1");
  ASSERT_TRUE(reports.wait_for(tmp / "New term"));
  auto late = tmp.write("New term/Week 1/quiz.xlsx");
  EXPECT_TRUE(reports.wait_for(late));

  fs::rename(outside / "Unit 2", tmp / "Unit 2");
  ASSERT_TRUE(reports.wait_for(tmp / "Unit 2"));
  auto moved_in = tmp.write("Unit 2/lesson.pptx");
  EXPECT_TRUE(reports.wait_for(moved_in));
}

TEST_F(FolderWatcherTest, AFolderMovedWithinTheTreeReportsUnderItsNewPath) {
  fs::create_directories(tmp / "Inbox" / "Forms");
  start();
  fs::rename(tmp / "Inbox", tmp / "Filed");
  ASSERT_TRUE(reports.wait_for(tmp / "Filed"));
  auto form = tmp.write("Filed/Forms/sf2.xlsx");
  ASSERT_TRUE(reports.wait_for(form));
  EXPECT_EQ(reports.count(tmp / "Inbox/Forms/sf2.xlsx"), 0);
}

TEST_F(FolderWatcherTest, AFolderMovedOutIsNoLongerWatched) {
  fs::create_directories(tmp / "Old");
  TempFolder outside;
  start();
  fs::rename(tmp / "Old", outside / "Old");
  ASSERT_TRUE(reports.wait_for(tmp / "Old"));
  outside.write("Old/late.txt");
  auto marker = tmp.write("marker.txt");
  ASSERT_TRUE(reports.wait_for(marker));
  EXPECT_EQ(reports.count(tmp / "Old/late.txt"), 0);
}

TEST_F(FolderWatcherTest, SkippedFoldersAreNotWatched) {
  fs::create_directories(tmp / "site" / "node_modules" / "lib");
  start();
  tmp.write("site/node_modules/lib/index.js");
  fs::create_directories(tmp / "site" / ".cache");
  tmp.write("site/.cache/blob");
  auto marker = tmp.write("site/marker.txt");
  ASSERT_TRUE(reports.wait_for(marker));
  for (auto& batch : reports.batches())
    for (auto& path : batch) {
      EXPECT_EQ(path.native().find("node_modules/lib"), std::string::npos) << path;
      EXPECT_EQ(path.native().find(".cache/"), std::string::npos) << path;
    }
}

TEST_F(FolderWatcherTest, AFolderThatDoesNotExistCannotBeWatched) {
  auto created = FolderWatcher::create(kDebounce, reports.handler());
  ASSERT_TRUE(created);
  auto watched = (*created)->watch(tmp / "missing");
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error(), "No such file or directory");
}

TEST_F(FolderWatcherTest, AnOverflowingQueueIsReportedAndWatchingGoesOn) {
  // The handler runs on the watcher's thread: holding it there lets the kernel's queue fill up.
  std::mutex gate;
  std::unique_lock held(gate);
  bool first = true;
  std::promise<void> at_gate;
  auto created = FolderWatcher::create(kDebounce, [&](const WatchReport& report) {
    if (std::exchange(first, false)) {
      at_gate.set_value();
      std::lock_guard wait(gate);
    }
    reports.handler()(report);
  });
  ASSERT_TRUE(created);
  watcher = std::move(*created);
  ASSERT_TRUE(watcher->watch(tmp.path()));

  tmp.write("first.txt");
  ASSERT_EQ(at_gate.get_future().wait_for(10s), std::future_status::ready);  // the thread waits at the gate
  // Two events per file (made, closed after writing): more than the kernel queues.
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  for (int i = 0; i < queued / 2 + 1000; ++i) std::ofstream(tmp / std::to_string(i)) << "";
  held.unlock();

  ASSERT_TRUE(reports.wait_for_error());
  EXPECT_EQ(reports.errors().front(),
            "the system's queue of folder changes overflowed; some changes were missed until Kelbo starts again");
  auto after = tmp.write("after.txt");
  EXPECT_TRUE(reports.wait_for(after));
}

}  // namespace
}  // namespace kelbo
