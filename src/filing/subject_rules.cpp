#include "filing/subject_rules.hpp"

#include <string>

namespace kelbo {
namespace {

// School forms are written "sf1" and "sf 1" alike.
std::vector<std::string> school_form_words() {
  std::vector<std::string> words;
  for (int n = 1; n <= 10; ++n) words.push_back("sf" + std::to_string(n));
  for (int n = 1; n <= 10; ++n) words.push_back("sf " + std::to_string(n));
  words.insert(words.end(), {"school form", "form 137", "form 138"});
  return words;
}

}  // namespace

std::vector<SubjectRule> builtin_subject_rules() {
  return {
      {"DepEd Forms", school_form_words()},
      {"Math", {"math", "mathematics"}},
      {"Science", {"science", "sci", "biology", "chemistry", "physics"}},
      {"English", {"english", "eng", "reading", "grammar", "literature"}},
      {"Filipino", {"filipino", "fil", "pagbasa", "wika"}},
      {"Araling Panlipunan", {"araling panlipunan", "ap", "history", "social studies"}},
      {"MAPEH", {"mapeh", "music", "arts", "pe", "health"}},
      {"ESP", {"esp", "edukasyon sa pagpapakatao", "values", "gmrc"}},
      {"TLE", {"tle", "tve", "ict", "home economics", "agriculture"}},
  };
}

}  // namespace kelbo
