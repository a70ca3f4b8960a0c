#include "state/state.hpp"

#include "log/log.hpp"

namespace kelbo {

AppState::AppState(Roots roots_in, std::filesystem::path data_folder_in, sqlite::Connection db, StartOutcomes outcomes_in)
    : roots(std::move(roots_in)),
      data_folder(std::move(data_folder_in)),
      outcomes(std::move(outcomes_in)),
      db_(std::move(db)),
      progress_(IndexStatus{}) {}

DbGuard lock_db(const AppState& state) {
  DbGuard guard = state.db_.lock();
  if (guard.poisoned())
    log::target("kelbo_lib::state").warn("database lock recovered after a panic in another thread");
  return guard;
}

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
