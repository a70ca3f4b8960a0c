/*
 * Builds the destination folder for a file from the words of its name. The stem is normalized
 * once, then read in two forms: split into words to find a grade, and as one padded string to find
 * a subject. The subject rules serve both searches, and their words go through the same
 * normalize_words as the name, so the two sides compare in one form. What is found becomes the
 * path, grade outside and subject inside; with neither, the extension and the modification time
 * decide. No state is kept between calls.
 */
#include "organize/placement.hpp"

#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "text/words.hpp"

namespace kelbo {
namespace {

constexpr std::string_view kByTypeAndMonth = "no grade or subject in the name, so by type and month";

// Tried in this order, so "gr10" is read through "gr" and "g7" through "g".
constexpr std::string_view kGradePrefixes[] = {"grade", "baitang", "gr", "g"};

// With no default label, a compiler can warn when a new FileKind has no case here. The return
// after the switch serves a value that matches no enumerator.
std::string_view type_folder(FileKind kind) {
  switch (kind) {
    case FileKind::Word: return "Word";
    case FileKind::Pdf: return "PDF";
    case FileKind::Excel: return "Excel";
    case FileKind::Powerpoint: return "PowerPoint";
    case FileKind::Images: return "Images";
    case FileKind::Videos: return "Videos";
    case FileKind::Other: return "Other";
  }
  return "Other";
}

// "Grade 1" to "Grade 12" from a run of ASCII digits (leading zeros allowed); none otherwise.
std::optional<std::string> grade_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value is at most 12 before the next multiplication and cannot
    // overflow, however long the run: "2024" stops at 20.
    if (value > 12) return std::nullopt;
  }
  // Only zeros get this far with a value below 1, such as "0" or "00".
  if (value < 1) return std::nullopt;
  return fmt::format("Grade {}", value);
}

std::vector<std::string> split_spaces(const std::string& normal) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < normal.size()) {
    auto space = normal.find(' ', start);
    if (space == std::string::npos) space = normal.size();
    // Skipped when two spaces meet or one leads, so no empty word reaches the callers.
    if (space > start) words.push_back(normal.substr(start, space - start));
    start = space + 1;
  }
  return words;
}

// "kinder", or a prefix followed by a grade number in the same word or in the next one.
std::optional<std::string> grade_from_words(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "kinder" || word == "kindergarten") return "Kindergarten";
    for (auto prefix : kGradePrefixes) {
      std::optional<std::string> grade;
      // A prefix standing alone needs the next word as its number: "grade 5" gives Grade 5, while
      // "grade" as the last word gives nothing.
      if (word == prefix) {
        if (i + 1 < words.size()) grade = grade_number(words[i + 1]);
      } else if (word.size() > prefix.size() && word.starts_with(prefix)) {
        grade = grade_number(std::string_view(word).substr(prefix.size()));
      }
      // A prefix without a valid number doesn't end the search: the shorter prefixes and then the
      // later words still get their turn, so "great grade 4" gives Grade 4.
      if (grade) return grade;
    }
  }
  return std::nullopt;
}

// A subject phrase followed by a number: "math 5 worksheet", "araling panlipunan 6".
std::optional<std::string> grade_after_subject(const std::vector<std::string>& words,
                                               const std::vector<SubjectRule>& rules) {
  // Rule order decides before position in the name: if the rule for "math" precedes the one for
  // "science", "science 4 math 5" gives Grade 5.
  for (const auto& rule : rules) {
    for (const auto& word : rule.words) {
      const auto phrase = split_spaces(normalize_words(word));
      // An empty phrase would match at every position and turn any bare number from 1 to 12 into a
      // grade.
      if (phrase.empty() || phrase.size() > words.size()) continue;
      for (std::size_t at = 0; at + phrase.size() <= words.size(); ++at) {
        bool equal = true;
        for (std::size_t k = 0; k < phrase.size() && equal; ++k) equal = words[at + k] == phrase[k];
        // A phrase that ends the name has no word after it to read as a number.
        if (!equal || at + phrase.size() >= words.size()) continue;
        // Without a number here the scan moves on to a later occurrence: "math quiz math 5" fails
        // at the first "math" and gives Grade 5 at the second.
        if (auto grade = grade_number(words[at + phrase.size()])) return grade;
      }
    }
  }
  return std::nullopt;
}

// The first rule with a word whose words stand whole and in a row in the name.
std::optional<std::string> subject_of(const std::string& normal_stem, const std::vector<SubjectRule>& rules) {
  // The pads give the first and last words a space on both sides too, so one substring search
  // finds whole words only: "math" is found in "math quiz" but not in "aftermath".
  const std::string padded = " " + normal_stem + " ";
  for (const auto& rule : rules) {
    for (const auto& word : rule.words) {
      const std::string normal = normalize_words(word);
      // An empty word would match the blank between the pads of an empty name.
      if (normal.empty()) continue;
      if (padded.find(" " + normal + " ") != std::string::npos) return rule.folder;
    }
  }
  return std::nullopt;
}

// Puts exactly one "/" between root and name. A root of "/" keeps its slash, and an empty root
// gives "/" followed by the name.
std::string join(std::string_view root, std::string_view name) {
  std::string out(root);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    // Leading, doubled and trailing slashes yield no part: "/a//b/" gives "a" and "b".
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

Placement suggest_destination(std::string_view school_files_root, std::string_view file_name, std::int64_t modified,
                              const std::vector<SubjectRule>& rules) {
  std::string_view name = last_component(file_name);
  if (name == "/") name = {};
  const std::string normal_stem = normalize_words(file_stem(name));
  const auto words = split_spaces(normal_stem);

  auto grade = grade_from_words(words);
  // A grade that is spelled out wins over a number after a subject: "math 5 grade 6" gives Grade
  // 6.
  if (!grade) grade = grade_after_subject(words, rules);
  const auto subject = subject_of(normal_stem, rules);

  if (grade && subject)
    return {join(join(school_files_root, *grade), *subject), fmt::format("{}, {}, from the name", *grade, *subject)};
  if (grade) return {join(school_files_root, *grade), fmt::format("{}, from the name", *grade)};
  if (subject) return {join(school_files_root, *subject), fmt::format("{}, from the name", *subject)};
  return {type_month_folder(school_files_root, kind_from_ext(file_ext(name)), modified), std::string(kByTypeAndMonth)};
}

std::string type_month_folder(std::string_view root, FileKind kind, std::int64_t moment) {
  std::tm local{};
  const std::time_t when = static_cast<std::time_t>(moment);
  // localtime_r returns null when the year does not fit the int in std::tm.
  if (!::localtime_r(&when, &local)) {
    const std::time_t now = std::time(nullptr);
    ::localtime_r(&now, &local);
  }
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 5 give "2024-06".
  return join(join(root, type_folder(kind)), fmt::format("{:04}-{:02}", local.tm_year + 1900, local.tm_mon + 1));
}

std::string folder_label(std::string_view root, std::string_view folder) {
  const auto outer = components(root);
  const auto inner = components(folder);
  std::string label = "School Files";
  // A folder with no more parts than the root cannot lie below it; this also keeps inner[i] in
  // range in the loop that follows.
  if (inner.size() <= outer.size()) return label;
  for (std::size_t i = 0; i < outer.size(); ++i)
    if (inner[i] != outer[i]) return label;
  for (std::size_t i = outer.size(); i < inner.size(); ++i) {
    label += " > ";
    label += inner[i];
  }
  return label;
}

}  // namespace kelbo
