/*
 * Checks what a failure under a lock does to the shared application state, and that the shell
 * takes such a state only once. After an exception the database stays usable but its lock is
 * marked poisoned and warns each time it is taken, while the index progress reads as zero from
 * then on. Each test makes a state of its own, so a poisoned one does not affect the next test.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "shell/app.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

constexpr const char* kRecovered = "database lock recovered after a panic in another thread";

std::vector<testing::LogLine> warnings(const testing::LogCapture& log) {
  std::vector<testing::LogLine> out;
  for (auto& line : log.lines())
    if (line.level == spdlog::level::warn) out.push_back(line);
  return out;
}

// A database step that fails while it holds the lock.
void fail_while_holding(const AppState& state) {
  // Released by the unwinding that the throw below starts; leaving the scope this way is what
  // marks the lock.
  auto db = lock_db(state);
  ASSERT_TRUE(db->exec("CREATE TABLE IF NOT EXISTS scratch(x)"));
  throw std::runtime_error("boom");
}

TEST(DatabaseLock, AFailureWhileHoldingItWarnsOnEveryLaterLock) {
  testing::TempFolder tmp;
  auto state = testing::make_app_state(tmp.path());
  testing::LogCapture log;
  { auto db = lock_db(*state); }
  EXPECT_TRUE(log.lines().empty());

  std::thread other([&] {
    try {
      // The exception must be caught inside this thread, as one that escapes a thread ends the
      // whole program.
      fail_while_holding(*state);
    } catch (const std::runtime_error&) {
    }
  });
  other.join();
  // The failure itself logs nothing; the warning comes when the lock is next taken.
  EXPECT_TRUE(log.lines().empty());

  // Three locks must give three warnings: taking a poisoned lock does not clear the mark.
  for (int i = 0; i < 3; ++i) {
    auto db = lock_db(*state);
    EXPECT_TRUE(db.poisoned());
    EXPECT_TRUE(db->exec("INSERT INTO scratch VALUES (1)")) << "the connection still works";
  }
  auto lines = warnings(log);
  ASSERT_EQ(lines.size(), 3u);
  for (auto& line : lines) {
    EXPECT_EQ(line.target, "kelbo_lib::state");
    EXPECT_EQ(line.message, kRecovered);
  }
}

// Taken and released by a destructor while another failure unwinds: that failure did not
// happen while the lock was held.
struct LocksOnTheWayOut {
  const AppState& state;
  // An exception is already in flight when the lock is taken here, so merely finding one at
  // release must not count as a failure under the lock.
  ~LocksOnTheWayOut() { auto db = lock_db(state); }
};

TEST(DatabaseLock, AFailureElsewhereDoesNotMarkIt) {
  testing::TempFolder tmp;
  auto state = testing::make_app_state(tmp.path());
  testing::LogCapture log;
  try {
    LocksOnTheWayOut guard{*state};
    throw std::runtime_error("not under the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(lock_db(*state).poisoned());
  EXPECT_TRUE(log.lines().empty());
}

TEST(IndexProgress, ReadsACopyAndZeroOnceAFailureLeftItPoisoned) {
  testing::TempFolder tmp;
  auto state = testing::make_app_state(tmp.path());
  IndexStatus status = read_index_status(*state);
  EXPECT_FALSE(status.scanning);
  EXPECT_EQ(status.scanned + status.total + status.files, 0u);

  update_index_status(*state, [](IndexStatus& s) { s = {true, 40, 100, 7}; });
  status = read_index_status(*state);
  EXPECT_TRUE(status.scanning);
  EXPECT_EQ(status.scanned, 40u);
  EXPECT_EQ(status.total, 100u);
  EXPECT_EQ(status.files, 7u);

  EXPECT_THROW(update_index_status(*state,
                                   [](IndexStatus& s) {
                                     // Changed before the throw, so a half-finished update exists
                                     // that readers must not see.
                                     s.scanned = 41;
                                     throw std::runtime_error("scan failed");
                                   }),
               std::runtime_error);
  // Neither this 60, the 41 nor the earlier 40 shows up afterwards: the poisoned progress reads as
  // all zero.
  update_index_status(*state, [](IndexStatus& s) { s.scanned = 60; });
  status = read_index_status(*state);
  EXPECT_FALSE(status.scanning);
  EXPECT_EQ(status.scanned + status.total + status.files, 0u);
}

TEST(SharedState, RegisteredWithTheShellOnce) {
  testing::TempFolder tmp;
  auto state = testing::make_app_state(tmp.path());
  auto second = testing::make_app_state(tmp / "second");
  shell::App app(AppContext{}, shell::AppSpec{});
  EXPECT_FALSE(app.state());
  EXPECT_TRUE(app.manage(state));
  // The refused second state leaves the first one in place.
  EXPECT_FALSE(app.manage(second));
  EXPECT_EQ(app.state(), state);
}

}  // namespace
}  // namespace kelbo
