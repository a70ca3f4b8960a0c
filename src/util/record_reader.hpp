#pragma once
// Reading a JSON object key by key, each key as one kind of value. A key that is missing or of
// another kind is noted as a failure and reading goes on, so a reader always visits every key it
// knows. Run on nothing, a reader reads no value and notes instead each key with its kind: the
// list of what a reader accepts is written from the reader itself (the command contract that the
// page is tested against lists the keys inside the objects it sends this way).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.hpp"

namespace kelbo {

// A JSON number that is whole and fits a signed 64-bit value (1.5 and 1e30 are not).
std::optional<std::int64_t> whole_number(const Json& value);

// A JSON array of strings.
std::optional<std::vector<std::string>> string_list(const Json& value);

// The JSON kind of a value as the command contract names it.
enum class FieldKind { String, StringOrNull, Boolean, Integer, IntegerOrNull, Strings, List, Object, ObjectOrNull };

// "string", "string|null", "boolean", "integer", "integer|null", "string[]", "array", "object",
// "object|null".
std::string_view field_kind_name(FieldKind kind);

// One key a reader reads. `fields` are the keys of an object, or of each object of a list; empty
// when the reader does not look inside.
struct FieldSpec {
  std::string key;
  FieldKind kind;
  bool optional = false;  // may be left out
  std::vector<FieldSpec> fields;
};

// "a, b and c": the keys of the fields, for a sentence.
std::string field_keys_text(const std::vector<FieldSpec>& fields);

// A key that could not be read: "missing", "expected a text, found number", ...
struct FieldFailure {
  std::string key;
  std::string reason;
};

class RecordReader {
 public:
  explicit RecordReader(const Json& object) : object_(&object) {}
  // Reads nothing: every key is noted in `described`, and every value is left at its default.
  explicit RecordReader(std::vector<FieldSpec>& described) : described_(&described) {}

  template <class Read>
  using RecordOf = std::remove_cvref_t<std::invoke_result_t<Read&, RecordReader&>>;

  // Keys the object must have.
  std::string text(std::string_view key);
  std::vector<std::string> texts(std::string_view key);

  // Keys that may be left out: `into` keeps its value when the key is left out or cannot be read.
  void maybe(std::string_view key, bool& into);
  void maybe(std::string_view key, std::vector<std::string>& into);
  void maybe(std::string_view key, std::optional<std::int64_t>& into);  // a whole number or null

  // An object read by `read`, or null.
  template <class T, class Read>
  void maybe(std::string_view key, std::optional<T>& into, Read read) {
    if (described_) return note(key, FieldKind::ObjectOrNull, true, describe(read));
    const Json* value = find(key, true);
    if (!value) return;
    if (value->is_null()) {
      into.reset();
      return;
    }
    auto read_value = record(*value, read);
    if (!read_value) return fail(key, read_value.error());
    into = std::move(*read_value);
  }

  // A list of objects, each read by `read`; one that cannot be read fails the whole list.
  template <class T, class Read>
  void maybe(std::string_view key, std::vector<T>& into, Read read) {
    if (described_) return note(key, FieldKind::List, true, describe(read));
    const Json* value = find(key, true);
    if (!value) return;
    auto read_value = list(*value, read);
    if (!read_value) return fail(key, read_value.error());
    into = std::move(*read_value);
  }

  // The keys that could not be read, in the order they were read.
  const std::vector<FieldFailure>& failures() const { return failures_; }

  // `read` over `value`: the record, or why it cannot be read ("key: reason" of the first key).
  template <class Read>
  static std::expected<RecordOf<Read>, std::string> record(const Json& value, Read read) {
    if (!value.is_object()) return std::unexpected(expected_but_found("an object", value));
    RecordReader reader(value);
    auto result = read(reader);
    if (!reader.failures_.empty()) return std::unexpected(reader.failures_.front().key + ": " + reader.failures_.front().reason);
    return result;
  }

  // `read` over each object of the list `value`; the first that cannot be read fails the list.
  template <class Read>
  static std::expected<std::vector<RecordOf<Read>>, std::string> list(const Json& value, Read read) {
    if (!value.is_array()) return std::unexpected(expected_but_found("a list", value));
    std::vector<RecordOf<Read>> items;
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = record(value[i], read);
      if (!item) return std::unexpected("item " + std::to_string(i) + ": " + item.error());
      items.push_back(std::move(*item));
    }
    return items;
  }

  // The keys `read` reads, with their kinds.
  template <class Read>
  static std::vector<FieldSpec> describe(Read read) {
    std::vector<FieldSpec> fields;
    RecordReader reader(fields);
    (void)read(reader);
    return fields;
  }

  // "expected an object, found array".
  static std::string expected_but_found(std::string_view wanted, const Json& value);

 private:
  // The value of `key`: nullptr when describing, or when it is left out (a failure unless optional).
  const Json* find(std::string_view key, bool optional);
  void note(std::string_view key, FieldKind kind, bool optional, std::vector<FieldSpec> fields = {});
  void fail(std::string_view key, std::string reason);

  const Json* object_ = nullptr;
  std::vector<FieldSpec>* described_ = nullptr;
  std::vector<FieldFailure> failures_;
};

}  // namespace kelbo
