#pragma once
// The browser check: where each browser profile saves downloads.

#include "commands/dispatcher.hpp"

namespace kelbo::commands {

// [BrowserReport] for the current user's browsers; notFound without a Downloads folder.
Body browser_check(const CommandContext& context, Args& args);

}  // namespace kelbo::commands
