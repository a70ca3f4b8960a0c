#include "commands/contract.hpp"

namespace kelbo::commands {

Json command_contract(std::span<const Command> table) {
  const Json none = Json::object();
  const CommandContext nothing_registered{};
  Json commands = Json::array();
  for (const auto& command : table) {
    std::vector<ArgSpec> read;
    Args args(command.name, none, read);
    (void)command.entry(nothing_registered, args);
    Json keys = Json::array();
    for (const auto& arg : read) keys.push_back(Json{{"key", arg.key}, {"kind", arg_kind_name(arg.kind)}});
    commands.push_back(Json{{"name", command.name}, {"args", std::move(keys)}});
  }
  return Json{{"commands", std::move(commands)}};
}

}  // namespace kelbo::commands
