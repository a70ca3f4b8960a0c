#pragma once
// The sentences the back end shows to the user, in one place so tests pin them once.

namespace kelbo::messages {

inline constexpr const char* kStartFailure =
    "Kelbo could not open its list of files, so it cannot start. Restart your laptop and open Kelbo again. If this "
    "keeps happening, tell Quen.";

}  // namespace kelbo::messages
