#pragma once
// A failure of the updater component: its own text (for the log) and whether it belongs to the
// signature group (a signature that does not verify, a key or signature that cannot be decoded),
// which the user is told about differently from every other failure.

#include <expected>
#include <string>

namespace kelbo::update {

struct UpdateFailure {
  bool signature = false;
  std::string text;
};

template <class T>
using UpdateOutcome = std::expected<T, UpdateFailure>;

inline std::unexpected<UpdateFailure> signature_failure(std::string text) {
  return std::unexpected(UpdateFailure{true, std::move(text)});
}
inline std::unexpected<UpdateFailure> other_failure(std::string text) {
  return std::unexpected(UpdateFailure{false, std::move(text)});
}

}  // namespace kelbo::update
