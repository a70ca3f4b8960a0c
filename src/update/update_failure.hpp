#pragma once
// A failure of the updater component: its own text (for the log) and what kind of failure it is,
// which decides the sentence the user is told and whether trying again can help.

#include <expected>
#include <string>

namespace kelbo::update {

enum class FailureKind {
  Other,               // a network, disk or installer trouble: trying again may help
  Signature,           // the signature group: a signature that does not verify, a key or
                       // signature that cannot be decoded, a package that is not the one signed
  AlreadyInstalled,    // the package manager already has the announced version
  Older,               // the package is older than the Kelbo the package manager has
  MissingDependency,   // the package needs what this computer cannot get
  PasswordNotGiven,    // the administrator's password dialog was closed
  NeedsAdministrator,  // there is no way here to ask for the administrator's leave
};

struct UpdateFailure {
  FailureKind kind = FailureKind::Other;
  std::string text;
};

template <class T>
using UpdateOutcome = std::expected<T, UpdateFailure>;

inline std::unexpected<UpdateFailure> failure_of(FailureKind kind, std::string text) {
  return std::unexpected(UpdateFailure{kind, std::move(text)});
}
inline std::unexpected<UpdateFailure> signature_failure(std::string text) {
  return failure_of(FailureKind::Signature, std::move(text));
}
inline std::unexpected<UpdateFailure> other_failure(std::string text) {
  return failure_of(FailureKind::Other, std::move(text));
}

}  // namespace kelbo::update
