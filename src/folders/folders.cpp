#include "folders/folders.hpp"

#include <optional>
#include <string>

#include "paths/paths.hpp"
#include "state/state.hpp"

namespace kelbo {

bool is_removable_root(const AppState& state, std::string_view folder) {
  auto canonical_or_same = [](std::string_view path) { return canonical_path(path).value_or(std::string(path)); };
  const std::string canonical = canonical_or_same(folder);
  for (const std::optional<std::string>& fixed : {state.roots.documents, state.roots.downloads}) {
    if (!fixed) continue;
    const std::string root = canonical_or_same(*fixed);
    if (same_path(root, canonical) || same_path(root, folder)) return false;
  }
  return true;
}

}  // namespace kelbo
