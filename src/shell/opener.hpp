#pragma once
// The desktop's way of opening a file and showing it in its folder, behind the core's Opener.

#include "ops/opener.hpp"

namespace kelbo::shell {

// GIO's default handler for opening; the file manager's D-Bus ShowItems for showing, else its
// folder opened with the default handler.
Opener& desktop_opener();

}  // namespace kelbo::shell
