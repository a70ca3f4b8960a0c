#pragma once
// The text the index stores in the full-text name column (files_fts.name). A name with an
// apostrophe is stored twice, as written and without its apostrophes, so that "teachers" finds
// "Teacher's Guide.docx" as well as "teacher's" does.

#include <string>
#include <string_view>

namespace kelbo {

// The name itself when it holds none of U+0027, U+2018, U+2019; otherwise "{name} {name without them}".
std::string fts_name_form(std::string_view name);

}  // namespace kelbo
