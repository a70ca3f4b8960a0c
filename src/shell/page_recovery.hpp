#pragma once
// When the page's web process dies (a crash, its memory limit), the window would keep its last
// frame and ignore every click. The death is logged with its reason and the page is loaded again;
// a second death within a minute of the last asks the user whether to restart Kelbo instead.

#include <chrono>
#include <optional>

namespace kelbo::shell {

class App;
class MainWindow;

enum class PageRecovery { Reload, OfferRestart };

// Tells a web process that died soon after the one before it from one that died once.
class WebProcessDeaths {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kAgainWithin{60};

  PageRecovery died(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

// Handles the deaths of the window's web process for as long as the window lives.
void watch_web_process(App& app, MainWindow& window);

}  // namespace kelbo::shell
