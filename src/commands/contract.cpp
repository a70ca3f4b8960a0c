/*
 * Lists commands and events as JSON by calling each entry with empty arguments and collecting the
 * keys it asks for.
 */
#include "commands/contract.hpp"

namespace kelbo::commands {
namespace {

// Calls itself for nested objects. "optional" and "fields" are written only where they apply, so a
// plain key has just "key" and "kind".
Json write_fields(const std::vector<FieldSpec>& fields) {
  Json out = Json::array();
  for (const auto& field : fields) {
    Json item{{"key", field.key}, {"kind", field_kind_name(field.kind)}};
    if (field.optional) item["optional"] = true;
    if (!field.fields.empty()) item["fields"] = write_fields(field.fields);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Json command_contract(std::span<const Command> table, std::span<const PageEvent> events) {
  const Json none = Json::object();
  const CommandContext nothing_registered{};
  Json commands = Json::array();
  for (const auto& command : table) {
    std::vector<FieldSpec> read;
    // Every required key is missing here, yet reading goes on after a refusal, so `read` still
    // receives the later keys.
    Args args(command.name, none, read);
    (void)command.entry(nothing_registered, args);
    commands.push_back(Json{{"name", command.name}, {"args", write_fields(read)}});
  }
  Json sent = Json::array();
  for (const auto& event : events)
    sent.push_back(Json{{"name", event.name}, {"payload", event.payload ? write_fields(*event.payload) : Json()}});
  return Json{{"commands", std::move(commands)}, {"events", std::move(sent)}};
}

}  // namespace kelbo::commands
