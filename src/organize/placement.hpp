#pragma once
// Where a file belongs below School Files, decided from its name and its modification time
// alone: by grade and subject when the name holds them, else by file type and month. Pure
// functions: nothing here reads the disk, the database or the clock (except to stand in for a
// time the calendar cannot show).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/settings.hpp"
#include "text/file_kind.hpp"

namespace kelbo {

struct Placement {
  std::string dest_dir;  // absolute, below the School Files root; need not exist yet
  std::string reason;    // one line that says why
};

// The folder for `file_name` (a name or a path; only its last component counts) below
// `school_files_root`, by the rules in force (effective_subject_rules).
Placement suggest_destination(std::string_view school_files_root, std::string_view file_name, std::int64_t modified,
                              const std::vector<SubjectRule>& rules);

// root/<type folder of the kind>/<%Y-%m of the moment in local time, under the offset in force
// at that moment>. A moment the calendar cannot show is taken as now.
std::string type_month_folder(std::string_view root, FileKind kind, std::int64_t moment);

// "School Files", then " > " and each folder name below `root`: "School Files > Grade 5 > Math".
// The root itself, or a folder outside it, is "School Files".
std::string folder_label(std::string_view root, std::string_view folder);

}  // namespace kelbo
