#pragma once
// Checkpoints of the database log for a writer of many batches (the start-up scan).
//
// SQLite copies its write-ahead log into the database file (a checkpoint) inside the commit that
// takes the log past its threshold, and syncs both files there. While the scan's batches run, that
// commit is a batch's, under the database lock, and on a busy disk the copy and the syncs take
// several times the batch's own work; a search that arrives meanwhile waits for that commit. So
// while an OwnCheckpoints lives, the main connection only notes the log's length, and a thread of
// its own checkpoints from a connection of its own whenever the log has reached four times the
// automatic threshold, beside the writer's work and with the lock free (SQLite lets one connection
// checkpoint while another writes). Other commits meanwhile are covered the same way. When its own
// connection cannot be opened, or the automatic checkpoint is off, it changes nothing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "db/sqlite.hpp"

namespace kelbo {

class AppState;

class OwnCheckpoints {
 public:
  explicit OwnCheckpoints(const AppState& state);
  // Gives the main connection its automatic checkpoint back, with the threshold it had, and runs a
  // checkpoint that is due before it ends.
  ~OwnCheckpoints();
  OwnCheckpoints(const OwnCheckpoints&) = delete;
  OwnCheckpoints& operator=(const OwnCheckpoints&) = delete;

  // The time spent checkpointing so far.
  std::chrono::nanoseconds time() const { return std::chrono::nanoseconds(time_.load()); }

  // Called before a batch is written: when the log has grown to several times its threshold (the
  // checkpoints cannot keep up, on a slow disk or a busy machine), waits for the next one to end,
  // so that the log stays within bounds. Answers the time waited.
  std::chrono::nanoseconds keep_up();

 private:
  static int note_log_pages(void* self, sqlite3*, const char*, int pages);
  void run();
  void checkpoint();

  const AppState& state_;
  sqlite::Connection own_;
  int automatic_ = 0;  // the main connection's own threshold, in log pages
  int threshold_ = 0;  // this one's
  std::mutex mutex_;
  std::condition_variable due_;
  std::condition_variable ended_;
  bool due_now_ = false;
  bool stopping_ = false;
  std::uint64_t rounds_ = 0;  // checkpoints ended
  std::atomic<int> log_pages_{0};
  std::atomic<std::int64_t> time_{0};
  std::thread thread_;
};

}  // namespace kelbo
