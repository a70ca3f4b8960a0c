#pragma once
// Which of two program versions is the newer one. Shared by the program, which decides whether an
// announced version is worth offering, and the root helper, which installs only a package newer
// than the one installed.

#include <string>

namespace kelbo::update {

// Semantic versions ("1.2.3", an optional leading "v", an optional "-pre-release" and "+build"):
// numerically by major, minor and patch; a pre-release comes before its release, and two
// pre-releases compare identifier by identifier ("beta.2" < "beta.11" < "rc.1"). Nothing that
// cannot be read counts as newer.
bool is_newer_version(const std::string& announced, const std::string& running);

}  // namespace kelbo::update
