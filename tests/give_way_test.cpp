#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/temp_folder.hpp"
#include "worker/give_way.hpp"

namespace kelbo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The scan's next batch waits for a search that runs or waits to run, and goes on once it has
// ended. What is tested is the order of the two, not how long either took: the batch is still
// waiting when the search ends, and it ends after that. (A duration measured by the batch starts
// when its thread begins, which on a busy machine is well after this test started counting.)
TEST(GiveWay, HoldsBackTheNextBatchWhileASearchIsUnderWay) {
  using Clock = std::chrono::steady_clock;
  testing::TempFolder dir;
  auto state = testing::make_app_state(dir.path());
  std::promise<void> search_ended;
  std::promise<void> search_began;
  std::thread search([&] {
    const SearchUnderWay under_way(*state);
    search_began.set_value();
    search_ended.get_future().wait();
  });
  search_began.get_future().wait();
  auto batch = std::async(std::launch::async, [&] {
    give_way(*state, seconds(60));
    return Clock::now();
  });
  // Time enough for a batch that does not wait to have ended; a slow start only lets it pass.
  EXPECT_EQ(batch.wait_for(milliseconds(200)), std::future_status::timeout) << "the batch did not wait";
  const auto search_ends = Clock::now();
  search_ended.set_value();
  search.join();
  ASSERT_EQ(batch.wait_for(seconds(60)), std::future_status::ready) << "the batch did not go on";
  EXPECT_GE(batch.get(), search_ends) << "the batch went on while the search was under way";
}

}  // namespace
}  // namespace kelbo
