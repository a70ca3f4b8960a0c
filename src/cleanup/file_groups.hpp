#pragma once
// Groups of indexed files that share a group key, as search and the clean-up report show them,
// and the name test search groups its hits by, on the stems of file_stem (text/file_kind.hpp),
// to tell a numbered copy ("Report (2)") from a file that only shares its name. (The clean-up
// report, whose copies can be sent to the Trash, compares contents instead.)

#include <string>
#include <string_view>
#include <vector>

#include "index/file_hit.hpp"
#include "util/json.hpp"

namespace kelbo {

struct FileGroup {
  FileHit latest;
  std::vector<FileHit> others;     // taken for copies of latest
  std::vector<FileHit> same_name;  // different files that share the name
};

// object[key] = the groups as an array of {"latest", "others", "sameName"}, in list order.
void write_file_groups(Json& object, std::string_view key, const std::vector<FileGroup>& groups);

// True unless the two stems have the same words after normalize_words: "Report (2)" and
// "Report" differ, "Report" and "report" do not.
bool names_differ(std::string_view a, std::string_view b);

}  // namespace kelbo
