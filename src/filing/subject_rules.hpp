#pragma once
// The subject rules Kelbo files by: the built-in list, and the user's own list from Settings
// once it has been cleaned of rules it cannot use.

#include <optional>
#include <vector>

#include "db/settings.hpp"

namespace kelbo {

// The nine built-in rules, always the same and in this order: DepEd Forms, Math, Science,
// English, Filipino, Araling Panlipunan, MAPEH, ESP, TLE.
std::vector<SubjectRule> builtin_subject_rules();

// The rule with its folder trimmed of white space and each word passed through normalize_words,
// empty words dropped; none when the folder is blank or not a valid folder name (check_name:
// no "/", no "..", ...) or no word is left.
std::optional<SubjectRule> clean_subject_rule(const SubjectRule& rule);

// The user's usable rules in their order, or the built-in list when none is usable. The two
// lists are never merged; the answer is never empty.
std::vector<SubjectRule> effective_subject_rules(const std::vector<SubjectRule>& rules);

}  // namespace kelbo
