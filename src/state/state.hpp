#pragma once
// The one shared state of the running program, built once by the set-up and never replaced:
// the root folders, the data folder, the only database connection behind its lock, the index
// progress behind a lock of its own, and how this start went.
//
// Lock order: the settings guard, then the database lock, then the progress lock. Code that
// holds a later one never waits for an earlier one.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "db/database.hpp"
#include "db/sqlite.hpp"
#include "paths/paths.hpp"
#include "paths/root_survey.hpp"
#include "state/index_status.hpp"
#include "util/poison_lock.hpp"

namespace kelbo {

// How the to-do database came back at this start: from its daily copy, or empty because its
// file could not be read (the damaged file is kept aside).
enum class TasksRestored { Snapshot, Empty };

// Fixed by the set-up, never changed afterwards.
struct StartOutcomes {
  bool recovered = false;          // the main database was rebuilt at this start
  bool tasks_unavailable = false;  // the to-do database could not be opened
  std::optional<Rebuilt> rebuilt;  // present exactly when recovered
  std::optional<TasksRestored> tasks_restored;
};

class AppState;

// The database lock, held: the connection, and on release the mark that every commit made under
// the lock has ended (commit_counts).
class DbGuard {
 public:
  DbGuard(DbGuard&& other) noexcept : guard_(std::move(other.guard_)), state_(std::exchange(other.state_, nullptr)) {}
  DbGuard& operator=(DbGuard&&) = delete;
  ~DbGuard();
  sqlite::Connection& operator*() const { return *guard_; }
  sqlite::Connection* operator->() const { return guard_.operator->(); }
  // The lock was poisoned when this guard took it.
  bool poisoned() const { return guard_.poisoned(); }
  // Marks every commit begun on the connection as ended, for a holder that goes on with other work
  // after its commit, so that a search need not wait for the rest of the hold (commit_counts).
  void commits_ended() const;

 private:
  friend DbGuard lock_db(const AppState& state);
  DbGuard(PoisonLock<sqlite::Connection>::Guard guard, const AppState& state)
      : guard_(std::move(guard)), state_(&state) {}
  PoisonLock<sqlite::Connection>::Guard guard_;
  const AppState* state_;  // none once moved from
};

// The commits of the connection: `begun` counts each as it starts (the connection's commit hook),
// `done` catches up with it whenever the database lock is released, since every commit made under
// the lock has ended by then. While the two are equal no commit is under way, and when `begun`
// reads the same again later no commit became visible in between.
struct CommitCounts {
  std::uint64_t begun = 0;
  std::uint64_t done = 0;
  bool quiet() const { return begun == done; }
};

// Who else wants the database at this moment, for a writer that can give way between its batches.
struct Contention {
  int searches = 0;      // searches that run or wait to run (SearchUnderWay)
  int lock_waiters = 0;  // threads waiting for the database lock
};

class AppState {
 public:
  AppState(Roots roots, std::filesystem::path data_folder, sqlite::Connection db, StartOutcomes outcomes);

  const Roots roots;  // as the set-up built them; a folder added in Settings counts from the next start
  const std::filesystem::path data_folder;
  const StartOutcomes outcomes;
  const RootSurvey root_survey;  // the roots as they are now, for answers that must not wait on a slow drive

 private:
  friend DbGuard lock_db(const AppState& state);
  friend IndexStatus read_index_status(const AppState& state);
  friend void update_index_status(const AppState& state, const std::function<void(IndexStatus&)>& change);
  friend std::unique_lock<std::mutex> lock_settings(const AppState& state);
  friend CommitCounts commit_counts(const AppState& state);
  friend Contention contention(const AppState& state);
  friend class DbGuard;
  friend class SearchUnderWay;

  PoisonLock<sqlite::Connection> db_;
  mutable std::atomic<std::uint64_t> commits_begun_{0};
  mutable std::atomic<std::uint64_t> commits_done_{0};
  mutable std::atomic<int> searches_{0};
  mutable std::atomic<int> lock_waiters_{0};
  PoisonLock<IndexStatus> progress_;
  mutable std::mutex settings_;
};

// The one way to the connection: waits for the lock and keeps it until the guard is dropped.
// A lock left poisoned by a failure in another holder is taken over with a warning, every time.
DbGuard lock_db(const AppState& state);

// The commit counts now; no lock taken.
CommitCounts commit_counts(const AppState& state);

// Who else wants the database now; no lock taken.
Contention contention(const AppState& state);

// While alive, a search counts as under way (Contention::searches), from before it waits for
// anything until it has read its rows.
class SearchUnderWay {
 public:
  explicit SearchUnderWay(const AppState& state) : state_(state) { ++state_.searches_; }
  ~SearchUnderWay() { --state_.searches_; }
  SearchUnderWay(const SearchUnderWay&) = delete;
  SearchUnderWay& operator=(const SearchUnderWay&) = delete;

 private:
  const AppState& state_;
};

// A copy of the index progress; zero when the progress lock was poisoned. Never fails.
IndexStatus read_index_status(const AppState& state);

// Changes the index progress under its lock. `change` must not take the database lock.
void update_index_status(const AppState& state, const std::function<void(IndexStatus&)>& change);

// Held by every writer of the Settings record from its read to its save, so that two quick
// changes cannot lose one. Taken before the database lock.
std::unique_lock<std::mutex> lock_settings(const AppState& state);

}  // namespace kelbo
