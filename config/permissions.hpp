#pragma once
// The page's permissions for the shell's own commands ("plugin:<area>|<command>"), fixed when the
// program is built. The application's own commands need no grant.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

struct Grant {
  bool local = true;                 // only pages the program serves itself from its asset table
  std::vector<std::string> windows;  // labels of the windows whose pages may call
};

// Command key ("plugin:window|close") -> its grants. A key reached through two permissions has two.
using MainWindowCapability = std::map<std::string, std::vector<Grant>, std::less<>>;

MainWindowCapability main_window_capability();

// Whether a page of the window `window_label` (served locally or not) may call the shell command `key`.
bool is_allowed(const MainWindowCapability& capability, std::string_view key, std::string_view window_label,
                bool local);

}  // namespace kelbo
