#include "worker/own_checkpoints.hpp"

#include "db/database.hpp"
#include "log/log.hpp"
#include "state/state.hpp"
#include "util/thread.hpp"

namespace kelbo {
namespace {

using Clock = std::chrono::steady_clock;

// The log grows to this many times the automatic threshold before a checkpoint: a page written
// again and again (the tables' upper pages) is copied once per checkpoint.
constexpr int kThresholds = 4;
// A writer waits for a checkpoint once the log holds this many thresholds, for this long at most.
constexpr int kMostThresholdsBehind = 4;
constexpr auto kMostWaitForCheckpoint = std::chrono::seconds(5);
// SQLite starts the log again from its beginning only at a write that finds all of it copied, so
// frames committed while a checkpoint ran are copied right after it, in up to this many rounds.
constexpr int kMostRounds = 8;

spdlog::logger& checkpoint_log() { return log::target("kelbo_lib::worker"); }

// The connection's automatic checkpoint threshold in log pages; 0 or below when it is off.
int automatic_threshold(sqlite::Connection& db) {
  auto query = db.prepare("PRAGMA wal_autocheckpoint");
  if (!query) return 0;
  auto row = query->step();
  if (!row || !*row) return 0;
  auto pages = query->integer(0);
  return pages ? static_cast<int>(*pages) : 0;
}

}  // namespace

OwnCheckpoints::OwnCheckpoints(const AppState& state) : state_(state) {
  auto own = sqlite::Connection::open((state.data_folder / kDatabaseFileName).string(), SQLITE_OPEN_READWRITE);
  // A connection learns that the database keeps a log when it first reads it.
  if (!own || !own->exec("PRAGMA journal_mode")) return;
  auto db = lock_db(state);
  automatic_ = automatic_threshold(*db);
  if (automatic_ <= 0) return;
  own_ = std::move(*own);
  auto started = start_thread("kelbo-checkpoint", [this] { run(); });
  if (!started) {
    // SQLite's own checkpoints stay, run by the writing connection itself.
    checkpoint_log().warn("scan: checkpoints stay with the writer: {}", started.error());
    return;
  }
  thread_ = std::move(*started);
  // The hook goes in only once the thread runs: it points at this object, which a constructor
  // that failed would never take back out.
  threshold_ = automatic_ * kThresholds;
  sqlite3_wal_hook(db->handle(), &note_log_pages, this);
}

OwnCheckpoints::~OwnCheckpoints() {
  if (threshold_ <= 0) return;
  {
    // Setting the threshold puts SQLite's own hook back in place of note_log_pages.
    auto db = lock_db(state_);
    sqlite3_wal_autocheckpoint(db->handle(), automatic_);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  due_.notify_one();
  thread_.join();
}

std::chrono::nanoseconds OwnCheckpoints::keep_up() {
  if (threshold_ <= 0 || log_pages_.load() < kMostThresholdsBehind * threshold_) return {};
  const auto started = Clock::now();
  std::unique_lock lock(mutex_);
  const auto round = rounds_;
  ended_.wait_for(lock, kMostWaitForCheckpoint, [&] { return rounds_ != round; });
  return Clock::now() - started;
}

int OwnCheckpoints::note_log_pages(void* self, sqlite3*, const char*, int pages) {
  auto* checkpoints = static_cast<OwnCheckpoints*>(self);
  checkpoints->log_pages_ = pages;
  if (pages >= checkpoints->threshold_) {
    {
      std::lock_guard lock(checkpoints->mutex_);
      checkpoints->due_now_ = true;
    }
    checkpoints->due_.notify_one();
  }
  return SQLITE_OK;
}

// A checkpoint that cannot run now is tried again after a later commit; the last one due runs
// before the thread ends.
void OwnCheckpoints::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    due_.wait(lock, [this] { return due_now_ || stopping_; });
    if (!due_now_) return;
    due_now_ = false;
    lock.unlock();
    const auto started = Clock::now();
    checkpoint();
    time_ += (Clock::now() - started).count();
    lock.lock();
    ++rounds_;
    ended_.notify_all();
  }
}

void OwnCheckpoints::checkpoint() {
  for (int round = 0; round < kMostRounds; ++round) {
    auto query = own_.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    auto row = query ? query->step() : std::unexpected(query.error());
    if (!row) return checkpoint_log().debug("scan: checkpoint of the database log: {}", row.error().message);
    // (busy, frames in the log, frames copied)
    auto frames = query->integer(1);
    auto copied = query->integer(2);
    if (!*row || !frames || !copied || *copied >= *frames) return;
  }
}

}  // namespace kelbo
