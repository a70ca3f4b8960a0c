#pragma once
// The folders the page offers as targets of a move: School Files with two levels of its
// sub-folders, then each root folder with its first level, the folders of recent moves first.

#include <string>
#include <vector>

#include "error/error.hpp"
#include "util/json.hpp"

namespace kelbo {

class AppState;

struct Destination {
  std::string path;
  std::string label;  // the display trail, "School Files > Grade 5 > 2025-09"
  bool recent = false;
};

// {"path", "label", "recent"} per destination, in order.
Json destinations_to_json(const std::vector<Destination>& destinations);

// Fails only when the journal cannot be read or there is no Documents folder; a folder that
// cannot be listed is offered without its sub-folders. Holds the database lock throughout.
Result<std::vector<Destination>> list_destinations(const AppState& state);

}  // namespace kelbo
