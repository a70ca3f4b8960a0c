/*
 * Looks up one key at a time in the call's argument object and checks its JSON type. A failed read
 * does not stop the entry: it records a refusal and yields an empty, false or zero value, so the
 * entry goes on to its remaining keys and refusal() has to be checked before the body runs.
 */
#include "commands/args.hpp"

#include <fmt/format.h>

namespace kelbo::commands {

// Arguments that are not an object count as lacking the key. A key holding null is found, so
// text() refuses it for its type, not as missing.
const Json* Args::find(std::string_view key) {
  if (object_.is_object()) {
    auto found = object_.find(key);
    if (found != object_.end()) return &*found;
  }
  if (!refusal_) refusal_ = fmt::format("Command {} needs the argument {}, which is missing", command_, key);
  return nullptr;
}

void Args::refuse_type(std::string_view key, std::string_view expected) {
  if (!refusal_) refusal_ = fmt::format("Command {} needs the argument {} as {}", command_, key, expected);
}

std::string Args::text(std::string_view key) {
  return with(key, ArgKind::String, "a string", [](const Json& v) -> std::optional<std::string> {
           if (!v.is_string()) return std::nullopt;
           return v.get<std::string>();
         }).value_or("");
}

std::optional<std::string> Args::optional_text(std::string_view key) {
  // Does its own noting and lookup, because with() would refuse an absent key. Absent and null
  // both give nothing; a number such as 5 is refused.
  note(key, ArgKind::StringOrNull, true);
  if (!object_.is_object()) return std::nullopt;
  auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    refuse_type(key, "a string or null");
    return std::nullopt;
  }
  return found->get<std::string>();
}

bool Args::boolean(std::string_view key) {
  return with(key, ArgKind::Boolean, "true or false", [](const Json& v) -> std::optional<bool> {
           if (!v.is_boolean()) return std::nullopt;
           return v.get<bool>();
         }).value_or(false);
}

std::int64_t Args::integer(std::string_view key) {
  return with(key, ArgKind::Integer, "a whole number", whole_number).value_or(0);
}

std::vector<std::string> Args::texts(std::string_view key) {
  return with(key, ArgKind::Strings, "a list of strings", string_list).value_or(std::vector<std::string>{});
}

}  // namespace kelbo::commands
