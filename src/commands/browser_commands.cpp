#include "commands/browser_commands.hpp"

#include "browsers/browsers.hpp"
#include "state/state.hpp"

namespace kelbo::commands {

Body browser_check(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    auto places = browser_places(state->roots);
    if (!places) return std::unexpected(std::move(places.error()));
    Json reports = Json::array();
    for (const BrowserReport& report : check_browsers(*places)) reports.push_back(browser_report_to_json(report));
    return reports;
  };
}

}  // namespace kelbo::commands
