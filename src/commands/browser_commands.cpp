#include "commands/browser_commands.hpp"

#include "browsers/browsers.hpp"

namespace kelbo::commands {

Body browser_check(const CommandContext&, Args&) {
  return []() -> Reply {
    auto places = system_browser_places();
    if (!places) return std::unexpected(std::move(places.error()));
    Json reports = Json::array();
    for (const BrowserReport& report : check_browsers(*places)) reports.push_back(browser_report_to_json(report));
    return reports;
  };
}

}  // namespace kelbo::commands
