#pragma once
// The template shelf: master files that stay where they are and are only ever copied. The shelf
// keeps where each master lies (table `templates`); whether its file is still there is worked out
// anew on every reading and never stored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "util/json.hpp"

namespace kelbo {

class AppState;

struct Template {
  std::int64_t id = 0;
  std::string path;
  std::string name;
  bool missing = false;  // the path does not lead to a regular file now
};

// {"id", "path", "name", "missing"}.
Json template_to_json(const Template& entry);

// The whole shelf, ordered by name with ASCII letters folded. Failures: db_read_error.
Result<std::vector<Template>> list_templates(const AppState& state);

// Puts a regular file inside the roots on the shelf under its stem; a file already there keeps
// its row, and the answer carries that row's id with the stem of today.
Result<Template> add_template(const AppState& state, std::string_view path);

// Takes an entry off the shelf; an id that is not there is no error. Files are never touched.
Result<void> remove_template(const AppState& state, std::int64_t id);

}  // namespace kelbo
