#include "commands/browser_commands.hpp"

#include "browsers/browsers.hpp"
#include "platform/known_folders.hpp"

namespace kelbo::commands {

// Reads the system's folders and the browsers' files only: no shared state.
Body browser_check(const CommandContext&, Args&) {
  return []() -> Reply {
    auto places = browser_places(system_known_folders());
    if (!places) return std::unexpected(std::move(places.error()));
    Json reports = Json::array();
    for (const BrowserReport& report : check_browsers(*places)) reports.push_back(browser_report_to_json(report));
    return reports;
  };
}

}  // namespace kelbo::commands
