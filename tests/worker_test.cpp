/*
 * Folder changes travel from the watchers through a channel to the worker, which compares each
 * path with the disk, corrects the index and tells the page when something changed. The first
 * tests drive single stages on the test's own thread: on_watch_events for the channel,
 * refresh_changed_path for the index. The WatchedRoot tests run real watchers and worker_loop on a
 * second thread, so they wait for results or log lines instead of expecting them at once. The loop
 * ends when the last sender is gone, so the watchers must be cleared before the thread is joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "index/download_origin.hpp"
#include "index/index_rows.hpp"
#include "log/log.hpp"
#include "paths/paths.hpp"
#include "support/index_state.hpp"
#include "support/log_capture.hpp"
#include "support/patience.hpp"
#include "worker/worker.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::LogCapture;

TEST(OnWatchEvents, EveryPathGoesIntoTheChannelInOrderAndErrorsAreLogged) {
  auto [sender, receiver] = WorkerChannel::create();
  LogCapture log;
  // The repeated path is expected twice: the channel keeps order and does not merge duplicates.
  on_watch_events(sender, std::vector<fs::path>{"/r/b.docx", "/r/a.docx", "/r/b.docx"});
  on_watch_events(sender, std::unexpected(std::string("the system's queue of folder changes overflowed")));
  EXPECT_EQ(receiver.try_receive(), "/r/b.docx");
  EXPECT_EQ(receiver.try_receive(), "/r/a.docx");
  EXPECT_EQ(receiver.try_receive(), "/r/b.docx");
  EXPECT_EQ(log.messages("kelbo_lib::worker"),
            std::vector<std::string>{"index watcher: the system's queue of folder changes overflowed"});

  receiver = WorkerChannel::Receiver();  // the worker has ended: sends are dropped without a word
  log.clear();
  on_watch_events(sender, std::vector<fs::path>{"/r/c.docx"});
  EXPECT_TRUE(log.lines().empty());
}

class Worker : public testing::IndexStateTest {
 protected:
  // Runs one change to its end on the calling thread. The result says whether the index changed,
  // and changes counts the notices to the page.
  bool refresh(const fs::path& path) {
    return refresh_changed_path(*state, root_folders(state->roots), path, [this] { ++changes; });
  }

  // Writes a row without a file on the disk, which is how a deleted file looks to the index. The
  // lock ends with the helper, so refresh can take the database afterwards. A failed ASSERT leaves
  // only this helper, not the test that called it.
  void index_row(const fs::path& path) {
    FileFacts facts{path, 1, 100, 100, true};
    auto db = lock_db(*state);
    ASSERT_TRUE(index_write(*db, facts, indexed_state(*db, facts).value(), std::nullopt));
  }

  // Atomic because in WatchedRoot the worker's thread counts while the test's thread reads.
  std::atomic<int> changes = 0;
  std::atomic<int> periodic_runs = 0;
};

TEST_F(Worker, ANewChangedOrDeletedFileIsBroughtUpToDateAndThePageTold) {
  auto plan = tmp.write("Documents/Unit 1/plan.txt", "fractions");
  EXPECT_TRUE(refresh(plan));
  EXPECT_EQ(stored_content(plan), "fractions");
  fs::remove(plan);
  // The same call serves for a deletion: the path is no longer on the disk, so its row goes.
  EXPECT_TRUE(refresh(plan));
  EXPECT_FALSE(indexed(plan));
  EXPECT_EQ(changes, 2);
}

TEST_F(Worker, ADeletedFolderTakesTheRowsUnderIt) {
  index_row(root / "Unit 1/a.docx");
  index_row(root / "Unit 1/Week 2/b.docx");
  // "Unit 10" begins with the text "Unit 1". Its row would go too if rows were matched by bare
  // prefix without the separator.
  index_row(root / "Unit 10/c.docx");
  EXPECT_TRUE(refresh(root / "Unit 1"));
  EXPECT_EQ(indexed_paths(), std::vector<std::string>{(root / "Unit 10/c.docx").string()});
  EXPECT_EQ(changes, 1);
}

TEST_F(Worker, AFolderMovedInIsIndexedInBatchesWithOneNotice) {
  // Sixty files spread over seven folders, Week 0 to Week 6. The file under node_modules would
  // make it 61 if the walk went in there.
  for (int i = 0; i < 60; ++i) tmp.write("Documents/Term 2/Week " + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt");
  tmp.write("Documents/Term 2/node_modules/x.txt");
  EXPECT_TRUE(refresh(root / "Term 2"));
  EXPECT_EQ(indexed_paths().size(), 60u);
  EXPECT_EQ(changes, 1);
}

TEST_F(Worker, ASkippedOrHiddenFolderLosesItsRows) {
  index_row(root / "site/node_modules/lib.txt");
  index_row(root / ".old/notes.txt");
  // Unlike in the deleted-folder test, these folders do exist; their rows go because of the
  // folders' names.
  fs::create_directories(root / "site/node_modules");
  fs::create_directories(root / ".old");
  EXPECT_TRUE(refresh(root / "site/node_modules"));
  EXPECT_TRUE(refresh(root / ".old"));
  EXPECT_TRUE(indexed_paths().empty());
  EXPECT_EQ(changes, 2);
}

TEST_F(Worker, AChangeInsideASkippedFolderIsIgnored) {
  auto inside = tmp.write("Documents/site/node_modules/pkg/readme.txt");
  auto hidden = tmp.write("Documents/.cache/notes.txt");
  LogCapture log;
  EXPECT_FALSE(refresh(inside));
  EXPECT_FALSE(refresh(hidden));
  EXPECT_TRUE(indexed_paths().empty());
  EXPECT_EQ(changes, 0);
  // The line is logged before the path is judged, so ignored changes appear as well. The
  // WatchedRoot tests use this to see how far the worker has come.
  EXPECT_EQ(log.messages("kelbo_lib::worker"),
            (std::vector<std::string>{"index change " + inside.string(), "index change " + hidden.string()}));
}

TEST_F(Worker, ARecentStampedFileJoinsTheDownloads) {
  if (!testing::user_xattrs_supported(root)) GTEST_SKIP() << "no user extended attributes here";
  auto form = tmp.write("Documents/SF2.docx", "x");
  // The stamp must be on the file before the refresh, which derives the label Messenger from it.
  testing::set_xattr(form, kOriginUrlXattr, "https://www.messenger.com/t/1");
  LogCapture log;
  EXPECT_TRUE(refresh(form));
  EXPECT_EQ(number("SELECT COUNT(*) FROM files WHERE origin_label = 'Messenger'"), 1);
  EXPECT_EQ(log.messages("kelbo_lib::worker"),
            (std::vector<std::string>{"index change " + form.string(),
                                      "noticed a Word file with a web stamp; it joins Recent downloads where it is",
                                      "the stamped file is " + form.string()}));
}

// The watchers and the worker together, as the program runs them, with a short debounce. Each
// time the page is told of a change, the fixture writes kTold to the log, in line with the
// worker's own "index change" lines.
class WatchedRoot : public Worker {
 protected:
  // Short enough to keep the tests quick, yet still a real delay between a change and its arrival.
  static constexpr auto kDebounce = 200ms;
  static constexpr const char* kTold = "the page is told";

  void SetUp() override {
    Worker::SetUp();
    auto watching = watch_roots(root_folders(state->roots), kDebounce);
    ASSERT_TRUE(watching);
    watchers = std::move(watching->watchers);
    // The receiver moves into the thread, which then owns it alone; mutable is needed because the
    // lambda moves it on into the loop. The interval of an hour keeps the periodic work from
    // coming round again during a test.
    worker = std::thread([this, receiver = std::move(watching->receiver)]() mutable {
      auto told = [this] {
        ++changes;
        log::target("test").info(kTold);
      };
      worker_loop(told, *state, std::move(receiver), {std::chrono::hours(1), [this] { ++periodic_runs; }});
    });
  }

  void TearDown() override {
    watchers.clear();  // the last senders go: the loop returns
    // SetUp may have stopped before the thread was started, and joining such a thread would throw.
    if (worker.joinable()) worker.join();
  }

  // Waits until the index holds (or no longer holds) the path.
  bool reaches_index(const fs::path& path, bool present = true) {
    return testing::wait_until([&] { return indexed(path) == present; });
  }

  // Waits until the worker has taken the change of the path.
  static bool taken(const LogCapture& log, const fs::path& path) {
    // The capture must exist before the change is made, or the line is missed. The line marks the
    // start of the handling, so only the changes before this one are certainly finished.
    return testing::wait_until([&] { return log.contains("index change " + path.string()); });
  }

  std::vector<std::unique_ptr<FolderWatcher>> watchers;
  std::thread worker;
};

TEST_F(WatchedRoot, CreatedRenamedAndDeletedFilesReachTheIndex) {
  auto plan = tmp.write("Documents/plan.txt", "lesson plan");
  ASSERT_TRUE(reaches_index(plan));
  auto renamed = root / "plan final.txt";
  fs::rename(plan, renamed);
  ASSERT_TRUE(reaches_index(renamed));
  // A rename touches two paths, and the new one may be indexed before the old one goes, so each is
  // waited for separately.
  EXPECT_TRUE(reaches_index(plan, false));
  fs::remove(renamed);
  EXPECT_TRUE(reaches_index(renamed, false));
}

TEST_F(WatchedRoot, FilesInAFolderMadeAfterTheStartReachTheIndex) {
  fs::create_directories(root / "Quarter 3" / "Week 1");
  auto quiz = tmp.write("Documents/Quarter 3/Week 1/quiz.txt", "quiz");
  EXPECT_TRUE(reaches_index(quiz));
  // The quiz may be found by walking the new folder. The second file comes after a pause, so it
  // shows that changes inside that folder are still noticed.
  std::this_thread::sleep_for(kDebounce);
  auto later = tmp.write("Documents/Quarter 3/Week 1/answers.txt", "answers");
  EXPECT_TRUE(reaches_index(later));
}

TEST_F(WatchedRoot, AChangeInsideNodeModulesIsIgnored) {
  fs::create_directories(root / "site" / "node_modules");
  auto marker = tmp.write("Documents/site/marker.txt");
  // The wait lets the making of the folders pass through before the log is captured.
  ASSERT_TRUE(reaches_index(marker));
  LogCapture log;
  auto inside = tmp.write("Documents/site/node_modules/index.txt");
  // The watcher reports paths in the order they first changed and the worker takes them one at a
  // time: once it takes a file written afterwards, every change before it has been taken.
  auto after = tmp.write("Documents/site/after.txt");
  ASSERT_TRUE(taken(log, after));
  EXPECT_FALSE(indexed(inside));
  // The page is told of no change below node_modules: none is followed by kTold before the
  // worker takes its next change.
  auto lines = log.messages();
  for (auto line = lines.begin(); line != lines.end(); ++line) {
    if (!line->starts_with("index change ") || line->find("/node_modules/") == std::string::npos) continue;
    // The stretch up to the next change, or to the end of the log, belongs to the ignored one. A
    // notice after "index change" for after.txt is allowed, since that file is indexed. find
    // answers next when kTold is not in the stretch.
    auto next = std::find_if(line + 1, lines.end(), [](const std::string& l) { return l.starts_with("index change "); });
    EXPECT_EQ(std::find(line + 1, next, kTold), next) << *line;
  }
}

TEST_F(WatchedRoot, ThePeriodicWorkRunsAtTheFirstPassAndThenWaitsForItsInterval) {
  // The result of the wait is not needed: the check below fails both when the work has not run and
  // when it ran twice.
  testing::wait_until([&] { return periodic_runs > 0; });
  EXPECT_EQ(periodic_runs, 1);
  auto plan = tmp.write("Documents/plan.txt", "lesson plan");
  ASSERT_TRUE(reaches_index(plan));  // later passes, well inside the hour
  EXPECT_EQ(periodic_runs, 1);
}

}  // namespace
}  // namespace kelbo
