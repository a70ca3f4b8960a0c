#include "filing/subject_rules.hpp"

#include <string>

#include "ops/rename.hpp"
#include "text/words.hpp"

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

std::string trim_white_space(std::string_view text) {
  std::u32string chars = to_utf32(text);
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_white_space(chars[begin])) ++begin;
  while (end > begin && is_white_space(chars[end - 1])) --end;
  return to_utf8(std::u32string_view(chars).substr(begin, end - begin));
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

std::optional<SubjectRule> clean_subject_rule(const SubjectRule& rule) {
  SubjectRule clean{trim_white_space(rule.folder), {}};
  if (clean.folder.empty()) return std::nullopt;
  // One folder under the grade, named as any folder must be: "Math/Algebra" would nest folders and
  // ".." would step out of School Files. The Settings editor refuses such names; an older record may hold one.
  if (!check_name(clean.folder)) return std::nullopt;
  for (const auto& word : rule.words)
    if (auto normal = normalize_words(word); !normal.empty()) clean.words.push_back(std::move(normal));
  if (clean.words.empty()) return std::nullopt;
  return clean;
}

std::vector<SubjectRule> effective_subject_rules(const std::vector<SubjectRule>& rules) {
  std::vector<SubjectRule> usable;
  for (const auto& rule : rules)
    if (auto clean = clean_subject_rule(rule)) usable.push_back(std::move(*clean));
  if (usable.empty()) return builtin_subject_rules();
  return usable;
}

}  // namespace kelbo
