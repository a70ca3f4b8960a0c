/*
 * Implements the non-template reads of RecordReader and the helpers that check and name JSON
 * kinds. Each read first asks whether it is describing; if so it notes the key and returns,
 * because object_ is null in that mode. Otherwise it looks the key up, checks the kind, and either
 * delivers the value or records a failure and carries on. Callers therefore learn of a bad key
 * from failures(), not from the returned value.
 */
#include "util/record_reader.hpp"

#include <fmt/format.h>

#include <limits>

namespace kelbo {

std::optional<std::int64_t> whole_number(const Json& value) {
  // Unsigned comes first because is_number_integer is true for unsigned values too, and reading
  // one above the signed maximum as signed would wrap. 9223372036854775808 gives nothing.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  // Negative numbers arrive here. A number stored as floating point is refused even when it has no
  // fraction, such as 1.0.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// One item that is not a string refuses the whole list; an empty array is a valid, empty list.
std::optional<std::vector<std::string>> string_list(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string_view field_kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::String: return "string";
    case FieldKind::StringOrNull: return "string|null";
    case FieldKind::Boolean: return "boolean";
    case FieldKind::Integer: return "integer";
    case FieldKind::IntegerOrNull: return "integer|null";
    case FieldKind::Strings: return "string[]";
    case FieldKind::List: return "array";
    case FieldKind::Object: return "object";
    case FieldKind::ObjectOrNull: return "object|null";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

std::string field_keys_text(const std::vector<FieldSpec>& fields) {
  std::string text;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // With three keys, the second is preceded by ", " and the last by " and "; a single key gets
    // neither.
    if (i > 0) text += i + 1 == fields.size() ? " and " : ", ";
    text += fields[i].key;
  }
  return text;
}

std::string RecordReader::expected_but_found(std::string_view wanted, const Json& value) {
  // nlohmann calls whole and fractional numbers alike "number", so 1.5 reads "expected a whole
  // number, found number".
  return fmt::format("expected {}, found {}", wanted, value.type_name());
}

const Json* RecordReader::find(std::string_view key, bool optional) {
  auto found = object_->find(key);
  // A key whose value is null counts as found; each caller decides whether null is allowed. The
  // pointer refers into the object being read, which must outlive the reader.
  if (found != object_->end()) return &*found;
  if (!optional) fail(key, "missing");
  return nullptr;
}

void RecordReader::note(std::string_view key, FieldKind kind, bool optional, std::vector<FieldSpec> fields) {
  described_->push_back({std::string(key), kind, optional, std::move(fields)});
}

void RecordReader::fail(std::string_view key, std::string reason) {
  failures_.push_back({std::string(key), std::move(reason)});
}

// An empty text can be a real value, the result of a failure, or the default while describing.
std::string RecordReader::text(std::string_view key) {
  if (described_) {
    note(key, FieldKind::String, false);
    return {};
  }
  const Json* value = find(key, false);
  if (!value) return {};
  if (!value->is_string()) {
    fail(key, expected_but_found("a text", *value));
    return {};
  }
  return value->get<std::string>();
}

std::vector<std::string> RecordReader::texts(std::string_view key) {
  if (described_) {
    note(key, FieldKind::Strings, false);
    return {};
  }
  const Json* value = find(key, false);
  if (!value) return {};
  auto list = string_list(*value);
  if (!list) {
    fail(key, expected_but_found("a list of texts", *value));
    return {};
  }
  return std::move(*list);
}

void RecordReader::maybe(std::string_view key, bool& into) {
  if (described_) return note(key, FieldKind::Boolean, true);
  const Json* value = find(key, true);
  if (!value) return;
  if (!value->is_boolean()) return fail(key, expected_but_found("true or false", *value));
  into = value->get<bool>();
}

void RecordReader::maybe(std::string_view key, std::vector<std::string>& into) {
  if (described_) return note(key, FieldKind::Strings, true);
  const Json* value = find(key, true);
  if (!value) return;
  // The list is checked in full before `into` is touched, so a bad item leaves the old value in
  // place.
  auto list = string_list(*value);
  if (!list) return fail(key, expected_but_found("a list of texts", *value));
  into = std::move(*list);
}

void RecordReader::maybe(std::string_view key, std::optional<std::int64_t>& into) {
  if (described_) return note(key, FieldKind::IntegerOrNull, true);
  const Json* value = find(key, true);
  if (!value) return;
  // An explicit null clears `into`, while a key left out keeps what it held.
  if (value->is_null()) {
    into.reset();
    return;
  }
  auto number = whole_number(*value);
  if (!number) return fail(key, expected_but_found("a whole number", *value));
  into = *number;
}

}  // namespace kelbo
