#pragma once
// The subject rules Kelbo files by when the user has set none of her own.

#include <vector>

#include "db/settings.hpp"

namespace kelbo {

// The nine built-in rules, always the same and in this order: DepEd Forms, Math, Science,
// English, Filipino, Araling Panlipunan, MAPEH, ESP, TLE.
std::vector<SubjectRule> builtin_subject_rules();

}  // namespace kelbo
