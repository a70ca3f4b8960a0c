#pragma once

namespace kelbo::shell {

// The script that every page of the app scheme receives at document start.
extern const char* const kBridgeScript;

}  // namespace kelbo::shell
