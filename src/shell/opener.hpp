#pragma once
// The desktop's way of opening a file and showing it in its folder, behind the core's Opener.

#include "ops/opener.hpp"

namespace kelbo::shell {

// The desktop's program for the file's type (GIO), passing over Kelbo's own entries, for opening;
// the file manager's D-Bus ShowItems for showing, else its folder opened the same way.
Opener& desktop_opener();

}  // namespace kelbo::shell
