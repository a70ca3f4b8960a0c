#include "search/search_readers.hpp"

#include <algorithm>
#include <chrono>
#include <latch>
#include <thread>

#include <fmt/format.h>

#include "db/fts_counts.hpp"
#include "state/state.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

constexpr int kReaderFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
constexpr std::size_t kMostLanes = 8;
// A commit writes its pages to the log, which takes milliseconds; a search that finds one under way
// looks again this often. When commits keep beginning while its readers begin, it takes the lock
// after so many tries.
constexpr auto kCommitPoll = std::chrono::microseconds(200);
constexpr int kMostTries = 8;

// Ends the read transaction a session began; harmless when none is open.
void end_read(sqlite::Connection& reader) {
  if (!reader.autocommit()) (void)reader.exec("ROLLBACK");
}

// A read transaction starts at the first read after BEGIN and keeps its snapshot until it ends.
bool begin_read(sqlite::Connection& reader) {
  if (!reader.exec("BEGIN")) return false;
  auto first = reader.prepare("SELECT min(id) FROM files");
  if (first && first->step()) return true;
  end_read(reader);
  return false;
}

}  // namespace

SearchReaders::SearchReaders(std::size_t lanes) : lanes_(std::max<std::size_t>(lanes, 1)) {
  if (lanes_ > 1) threads_ = std::make_unique<ThreadPool>("kelbo-search", lanes_ - 1);
}

SearchReaders::~SearchReaders() = default;

SearchReaders& SearchReaders::shared() {
  static SearchReaders* readers =
      new SearchReaders(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostLanes));
  return *readers;  // never destroyed: a search may still run while the process exits
}

bool SearchReaders::open_readers(sqlite::Connection& main, const std::filesystem::path& folder) {
  const char* file = sqlite3_db_filename(main.handle(), "main");
  if (!file || !*file) return false;
  if (path_ != file) {
    connections_.clear();
    path_ = file;
  }
  folder_ = folder;
  while (connections_.size() < lanes_) {
    auto reader = sqlite::Connection::open(path_, kReaderFlags);
    if (!reader || !add_count_functions(*reader) ||
        !reader->exec(fmt::format("PRAGMA cache_size = -{}", kReaderPageCacheKiB)))
      return false;
    connections_.push_back(std::move(*reader));
  }
  return true;
}

bool SearchReaders::Session::begin_reads() {
  for (auto& reader : owner_->connections_) {
    if (!begin_read(reader)) return false;  // the caller ends those begun
    connections_.push_back(&reader);
  }
  return true;
}

void SearchReaders::Session::end_reads() {
  for (auto* reader : connections_) end_read(*reader);
  connections_.clear();
}

std::optional<SearchReaders::Session> SearchReaders::begin(const AppState& state) {
  Session session(*this, std::unique_lock(mutex_));
  if (connections_.size() < lanes_ || folder_ != state.data_folder) {
    auto db = lock_db(state);
    if (!open_readers(*db, state.data_folder)) return std::nullopt;
  }
  // While no commit is under way the reads begin without the lock, so that a search does not wait
  // for the scan's batch in progress; they read one state when no commit began meanwhile. A commit
  // under way is waited for, not the rest of its writer's hold of the lock: the commit counts show
  // it ended at the latest when the writer lets the lock go.
  for (int tries = 0; tries < kMostTries;) {
    const auto before = commit_counts(state);
    if (!before.quiet()) {
      std::this_thread::sleep_for(kCommitPoll);
      continue;
    }
    const bool begun = session.begin_reads();
    if (begun && commit_counts(state).begun == before.begun) {
      session.progress_ = read_index_status(state);
      return session;
    }
    session.end_reads();
    if (!begun) return std::nullopt;
    ++tries;
  }
  auto db = lock_db(state);
  if (!session.begin_reads()) return std::nullopt;
  // Under the database lock, so that the progress matches the rows (the progress lock comes second).
  session.progress_ = read_index_status(state);
  return session;
}

SearchReaders::Session::~Session() { end_reads(); }

void SearchReaders::Session::run(std::size_t count, const std::function<void(std::size_t)>& job) const {
  if (count == 0) return;
  std::latch done(static_cast<std::ptrdiff_t>(count - 1));
  for (std::size_t i = 1; i < count; ++i)
    owner_->threads_->submit([&job, &done, i] {
      struct CountDown {
        std::latch& done;
        ~CountDown() { done.count_down(); }
      } count_down{done};
      job(i);
    });
  struct Wait {
    std::latch& done;
    ~Wait() { done.wait(); }  // the other jobs use this frame's data, even when job(0) throws
  } wait{done};
  job(0);
}

}  // namespace kelbo
