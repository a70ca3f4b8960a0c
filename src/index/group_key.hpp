#pragma once
// The group key: files whose names differ only by copy numbers, filler words such as "final" or
// "copy", version tags, letter case or punctuation share a key, and equal keys form one group.

#include <string>
#include <string_view>

namespace kelbo {

// "Report (2)" + "docx" -> "report|docx"; "Grade 5 Math - FINAL V3" + "xlsx" -> "grade 5 math|xlsx".
// When no word is left ("New", "(2)"), the whole lower-cased stem stands before the bar.
std::string make_group_key(std::string_view stem, std::string_view ext);

}  // namespace kelbo
