/*
 * Checks that work handed to run_on_main from another thread is held until the GLib main loop
 * turns, while work handed over by work already running there is done before the call returns.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/app.hpp"

namespace kelbo {
namespace {

using namespace std::chrono_literals;

// FALSE keeps each turn from blocking, so this returns once nothing is ready.
void run_pending_main_work() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(RunOnMain, WorkSentFromAnotherThreadWaitsForTheMainLoopAndRunsThere) {
  const auto main_thread = std::this_thread::get_id();
  std::promise<std::thread::id> ran_on;
  auto ran = ran_on.get_future();
  std::thread([&] { shell::App::run_on_main([&] { ran_on.set_value(std::this_thread::get_id()); }); }).join();

  EXPECT_EQ(ran.wait_for(0s), std::future_status::timeout) << "ran before the main loop did";
  run_pending_main_work();
  ASSERT_EQ(ran.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(ran.get(), main_thread);
}

TEST(RunOnMain, TheLoopsOwnThreadRunsTheWorkAtOnce) {
  bool ran_at_once = false;
  shell::App::run_on_main([&] {
    bool ran = false;
    shell::App::run_on_main([&] { ran = true; });
    // Copied right after the inner call returns, so postponed work would leave it false.
    ran_at_once = ran;
  });
  run_pending_main_work();
  EXPECT_TRUE(ran_at_once);
}

}  // namespace
}  // namespace kelbo
