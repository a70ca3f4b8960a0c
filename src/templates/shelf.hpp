#pragma once
// The template shelf: master files that stay where they are and are only ever copied. The shelf
// keeps where each master lies (table `templates`); whether its file is still there is worked out
// anew on every reading and never stored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "ops/opener.hpp"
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

// What using a template made: the new copy, and whether the desktop took it to open.
struct TemplateCopy {
  std::string path;
  bool opened = false;
};

// {"path", "opened"}.
Json template_copy_to_json(const TemplateCopy& copy);

// "<name> <local day of now>[.<ext>]": the copy's file name for an entry named `name` whose
// master has the extension `ext` (as file_ext gives it; empty: no extension).
std::string template_copy_name(std::string_view name, std::string_view ext, std::int64_t now);

// Copies the master of entry `id`, dated by `now` (Unix seconds, read once), into School Files'
// type and month folder of that moment, under a free name, through the journal (kind "copy"):
// written under a partial name and renamed into place only once complete and flushed, so that a
// file under the copy's name is always a whole copy. Indexes the copy, then hands it to the opener. The database lock is held from the lookup
// until the copy's journal entry is closed, so that two quick uses cannot pick the same name;
// the copy is indexed and opened after it is released. Failing to open only sets `opened` false.
Result<TemplateCopy> use_template(const AppState& state, Opener& opener, std::int64_t id, std::int64_t now);

}  // namespace kelbo
