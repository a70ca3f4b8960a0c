#pragma once
// Reading a command's arguments by their camelCase keys. The first key that is missing or has
// the wrong JSON type becomes the shell's refusal, a plain text naming the key and the command;
// the command's body then never runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/record_reader.hpp"

namespace kelbo::commands {

// The kind of an argument, as the command table lists it for the page.
using ArgKind = FieldKind;

class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}
  // Notes every key the entry reads, with its kind, in `read`: the entry itself is the only list
  // of its arguments, and the command table for the page is written from it.
  Args(std::string_view command, const Json& object, std::vector<FieldSpec>& read)
      : command_(command), object_(object), read_(&read) {}

  const std::string& command() const { return command_; }

  std::string text(std::string_view key);
  // A string, or nothing when the key is left out or null.
  std::optional<std::string> optional_text(std::string_view key);
  bool boolean(std::string_view key);
  // A whole number that fits a signed 64-bit value (1.5 and 1e30 are refused).
  std::int64_t integer(std::string_view key);
  std::vector<std::string> texts(std::string_view key);

  // A value for a reader of the command's own: `read` answers nothing when the value is not of
  // its type, and `expected` names that type in the refusal.
  template <class Read>
  auto with(std::string_view key, ArgKind kind, std::string_view expected, Read read)
      -> decltype(read(std::declval<const Json&>())) {
    note(key, kind);
    const Json* value = find(key);
    if (!value) return {};
    auto result = read(*value);
    if (!result) refuse_type(key, expected);
    return result;
  }

  // An object that the command's reader `read` (a function of a RecordReader that answers the
  // record) reads; nothing, and a refusal that names the key inside that failed, when it cannot.
  template <class Read>
  std::optional<RecordReader::RecordOf<Read>> record(std::string_view key, Read read) {
    note(key, ArgKind::Object, false, described(read));
    const Json* value = find(key);
    if (!value) return std::nullopt;
    auto result = RecordReader::record(*value, read);
    if (!result) {
      refuse_type(key, "an object of " + field_keys_text(RecordReader::describe(read)) + " (" + result.error() + ")");
      return std::nullopt;
    }
    return std::move(*result);
  }

  // A list of such objects; one that cannot be read refuses the call.
  template <class Read>
  std::vector<RecordReader::RecordOf<Read>> records(std::string_view key, Read read) {
    note(key, ArgKind::List, false, described(read));
    const Json* value = find(key);
    if (!value) return {};
    auto result = RecordReader::list(*value, read);
    if (!result) {
      refuse_type(key, "a list of objects of " + field_keys_text(RecordReader::describe(read)) + " (" + result.error() + ")");
      return {};
    }
    return std::move(*result);
  }

  // Refuses the call as a whole (what it needs is not there).
  void refuse_call(std::string text) {
    if (!refusal_) refusal_ = std::move(text);
  }

  // The refusal text once a key could not be read.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  const Json* find(std::string_view key);  // nullptr (and a refusal) when missing
  void refuse_type(std::string_view key, std::string_view expected);
  void note(std::string_view key, ArgKind kind, bool optional = false, std::vector<FieldSpec> fields = {}) {
    if (read_) read_->push_back({std::string(key), kind, optional, std::move(fields)});
  }
  // The keys `read` reads, while the entry's own keys are being noted.
  template <class Read>
  std::vector<FieldSpec> described(Read read) const {
    return read_ ? RecordReader::describe(read) : std::vector<FieldSpec>{};
  }

  std::string command_;
  const Json& object_;
  std::optional<std::string> refusal_;
  std::vector<FieldSpec>* read_ = nullptr;
};

}  // namespace kelbo::commands
