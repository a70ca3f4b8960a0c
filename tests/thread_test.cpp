/*
 * Checks that an exception leaving the work of a thread or of a pool job is logged under the
 * thread's name and goes no further. The log is captured, and each test waits for the work by a
 * join or a future before it compares, so the messages are complete. The last test covers the
 * terminate handler, which ends the whole process.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "support/log_capture.hpp"
#include "util/thread.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

TEST(ThreadWrapper, APanicIsLoggedWithTheThreadsNameAndEndsOnlyThatThread) {
  testing::LogCapture log;
  auto scan = start_thread("kelbo-scan", [] { throw std::runtime_error("the walk hit a loop"); });
  ASSERT_TRUE(scan);
  // Each thread is joined before the next one starts, which fixes the order of the messages
  // compared below.
  scan->join();
  // A thread that nobody named.
  std::thread([] { run_guarded([] { throw std::logic_error("no name"); }); }).join();
  // Something that is not a std::exception.
  auto odd = start_thread("kelbo-worker", [] { throw 42; });
  odd->join();

  EXPECT_EQ(log.messages("kelbo_lib"),
            (std::vector<std::string>{"panic in thread kelbo-scan: the walk hit a loop", "panic in thread unnamed: no name",
                                      "panic in thread kelbo-worker: an exception that is not a std::exception"}));
  for (auto& line : log.lines()) EXPECT_EQ(line.level, spdlog::level::err);
}

// The name has 24 characters, more than the 15 that Linux keeps for a thread, so it cannot come
// from the system's own record.
TEST(ThreadWrapper, NamesAreReportedWhole) {
  std::promise<std::string> name;
  auto thread = start_thread("kelbo-a-rather-long-name", [&] { name.set_value(current_thread_name()); });
  thread->join();
  EXPECT_EQ(name.get_future().get(), "kelbo-a-rather-long-name");
}

TEST(ThreadPoolTest, AJobThatThrowsLeavesThePoolServing) {
  testing::LogCapture log;
  // With a single worker the second job must run on the thread where the first one threw, so
  // receiving 7 proves that this thread lives on.
  ThreadPool pool("kelbo-test-pool", 1);
  pool.submit([] { throw std::runtime_error("boom"); });
  std::promise<int> next;
  pool.submit([&] { next.set_value(7); });
  EXPECT_EQ(next.get_future().get(), 7);
  EXPECT_EQ(log.messages("kelbo_lib"), std::vector<std::string>{"panic in thread kelbo-test-pool: boom"});
}

}  // namespace
}  // namespace kelbo

namespace kelbo {
namespace {

// The statement runs in a child process, so ending it does not end the tests. The pattern "^$"
// matches only an empty error output.
TEST(ThreadWrapperDeathTest, WhatEscapesEverythingEndsTheProcessWith101AndPrintsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_terminate_handler();
        std::terminate();
      },
      ::testing::ExitedWithCode(101), "^$");
}

}  // namespace
}  // namespace kelbo
