#include "commands/app_commands.hpp"

#include "log/log.hpp"
#include "shell/app.hpp"

namespace kelbo::commands {

Body restart_app(const CommandContext& context, Args&) {
  return [app = context.app]() -> Reply {
    if (app) app->restart();
    return Json();
  };
}

Body renderer_log(const CommandContext&, Args& args) {
  std::string level = args.text("level");
  std::string message = args.text("message");
  return [level = std::move(level), message = std::move(message)]() mutable -> Reply {
    for (char& c : message)
      if (c == '\r' || c == '\n') c = ' ';
    auto lvl = level == "error" ? spdlog::level::err : level == "warn" ? spdlog::level::warn : spdlog::level::info;
    log::target("kelbo_lib::commands").log(lvl, "renderer: {}", message);
    return Json();
  };
}

}  // namespace kelbo::commands
