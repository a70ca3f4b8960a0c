#include <gtest/gtest.h>

#include <chrono>

#include "shell/page_recovery.hpp"

namespace kelbo {
namespace {

using namespace std::chrono_literals;
using shell::PageRecovery;
using shell::WebProcessDeaths;

// Each death counts from the one before it: a process that dies every 50 seconds keeps being
// offered a restart, one that dies once a minute or less often is loaded again.
TEST(WebProcessDeaths, ASecondDeathWithinAMinuteOffersARestart) {
  const WebProcessDeaths::Clock::time_point start{1000h};
  const std::pair<std::chrono::seconds, PageRecovery> deaths[] = {
      {0s, PageRecovery::Reload},         {59s, PageRecovery::OfferRestart}, {109s, PageRecovery::OfferRestart},
      {169s, PageRecovery::Reload},       {230s, PageRecovery::Reload},      {231s, PageRecovery::OfferRestart},
  };
  WebProcessDeaths tracked;
  for (auto& [at, recovery] : deaths) EXPECT_EQ(tracked.died(start + at), recovery) << at.count() << " s";
}

}  // namespace
}  // namespace kelbo
