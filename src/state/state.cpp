#include "state/state.hpp"

#include "log/log.hpp"

namespace kelbo {

AppState::AppState(Roots roots_in, std::filesystem::path data_folder_in, sqlite::Connection db, StartOutcomes outcomes_in)
    : roots(std::move(roots_in)),
      data_folder(std::move(data_folder_in)),
      outcomes(std::move(outcomes_in)),
      db_(std::move(db)),
      progress_(IndexStatus{}) {
  auto connection = db_.lock();
  if (*connection)
    sqlite3_commit_hook(
        connection->handle(),
        [](void* begun) {
          static_cast<std::atomic<std::uint64_t>*>(begun)->fetch_add(1);
          return 0;  // the commit goes on
        },
        &commits_begun_);
}

DbGuard::~DbGuard() {
  // Still holding the lock: the mark is set before the next holder can commit.
  commits_ended();
}

void DbGuard::commits_ended() const {
  // Commits run on the holder's thread to their end, so every one begun so far has ended.
  if (state_) state_->commits_done_.store(state_->commits_begun_.load());
}

DbGuard lock_db(const AppState& state) {
  ++state.lock_waiters_;
  auto guard = state.db_.lock();
  --state.lock_waiters_;
  if (guard.poisoned())
    log::target("kelbo_lib::state").warn("database lock recovered after a panic in another thread");
  return DbGuard(std::move(guard), state);
}

CommitCounts commit_counts(const AppState& state) {
  // `done` first, so that a commit that ends between the two reads reads as under way.
  const auto done = state.commits_done_.load();
  return {state.commits_begun_.load(), done};
}

Contention contention(const AppState& state) { return {state.searches_.load(), state.lock_waiters_.load()}; }

IndexStatus read_index_status(const AppState& state) {
  auto progress = state.progress_.lock();
  if (progress.poisoned()) return IndexStatus{};
  return *progress;
}

void update_index_status(const AppState& state, const std::function<void(IndexStatus&)>& change) {
  auto progress = state.progress_.lock();
  change(*progress);
}

std::unique_lock<std::mutex> lock_settings(const AppState& state) { return std::unique_lock(state.settings_); }

}  // namespace kelbo
