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

// The scan's next batch waits for a search that runs or waits to run, and goes on once it has ended.
TEST(GiveWay, HoldsBackTheNextBatchWhileASearchIsUnderWay) {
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
  auto batch = std::async(std::launch::async, [&] { return give_way(*state, seconds(60)); });
  EXPECT_EQ(batch.wait_for(milliseconds(200)), std::future_status::timeout) << "the batch did not wait";
  search_ended.set_value();
  search.join();
  ASSERT_EQ(batch.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_GE(batch.get(), milliseconds(200));
}

}  // namespace
}  // namespace kelbo
