/*
 * Turns typed text into lower-cased words and those into FTS5 prefix expressions, and tests
 * whether a file name already shows the words. All of it starts from query_words; the first
 * kMostSearchWords go to match_expression and the rest to further_expression, so the two never
 * overlap. Diacritics are folded only for the name test, through a table built at compile time,
 * and the expressions keep the words unfolded.
 */
#include "search/query_words.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <unordered_set>

#include "db/fts_name.hpp"
#include "text/words.hpp"

namespace kelbo {
namespace {

// Only letters from U+00DF to U+017E are ever folded.
constexpr char32_t kFoldFirst = 0x00DF;
constexpr char32_t kFoldLast = 0x017E;

// The views point at string literals, so the finished table can keep them after the groups are
// gone.
struct FoldGroup {
  std::string_view plain;
  std::initializer_list<char32_t> letters;
};

// The letters the table leaves alone (ð, þ, ĥ, ħ, ĳ, ĵ, ķ, ĸ, ŀ, ŉ, ŋ, ŵ and the capitals) are
// deliberately absent: the table is fixed, not derived from Unicode decompositions.
using FoldTable = std::array<std::string_view, kFoldLast - kFoldFirst + 1>;

// A letter's slot is its distance from U+00DF: é (0xE9) sits at 10 and holds "e". Slots no group
// fills stay empty, which means "keep the letter". A letter outside the range would fail the
// build, as the table is a constant expression.
constexpr FoldTable make_fold_table() {
  const FoldGroup groups[] = {
      {"a", {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0x101, 0x103, 0x105}},
      {"ae", {0xE6}},
      {"c", {0xE7, 0x107, 0x109, 0x10B, 0x10D}},
      {"d", {0x10F, 0x111}},
      {"e", {0xE8, 0xE9, 0xEA, 0xEB, 0x113, 0x115, 0x117, 0x119, 0x11B}},
      {"g", {0x11D, 0x11F, 0x121, 0x123}},
      {"i", {0xEC, 0xED, 0xEE, 0xEF, 0x129, 0x12B, 0x12D, 0x12F, 0x131}},
      {"l", {0x13A, 0x13C, 0x13E, 0x142}},
      {"n", {0xF1, 0x144, 0x146, 0x148}},
      {"o", {0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0x14D, 0x14F, 0x151}},
      {"oe", {0x153}},
      {"r", {0x155, 0x157, 0x159}},
      {"s", {0x15B, 0x15D, 0x15F, 0x161}},
      {"ss", {0xDF}},
      {"t", {0x163, 0x165, 0x167}},
      {"u", {0xF9, 0xFA, 0xFB, 0xFC, 0x169, 0x16B, 0x16D, 0x16F, 0x171, 0x173}},
      {"y", {0xFD, 0xFF, 0x177}},
      {"z", {0x17A, 0x17C, 0x17E}},
  };
  FoldTable table{};
  for (const auto& group : groups)
    for (char32_t letter : group.letters) table[letter - kFoldFirst] = group.plain;
  return table;
}

constexpr FoldTable kFoldTable = make_fold_table();

// Each word as a quoted prefix term: "grade"*.
std::vector<std::string> prefix_phrases(const std::vector<std::string>& words) {
  // The star stands outside the quotes, where FTS5 reads it as the prefix mark. Nothing is
  // escaped, because words hold no quotes.
  std::vector<std::string> phrases;
  for (const auto& word : words) phrases.push_back(fmt::format("\"{}\"*", word));
  return phrases;
}

// The phrases joined by blanks, which FTS5 reads as all required; none for no phrase.
std::optional<std::string> all_of(const std::vector<std::string>& phrases) {
  if (phrases.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(phrases, " "));
}

}  // namespace

std::vector<std::string> query_words(std::string_view text) {
  auto words = split_words(text);
  for (auto& word : words) word = lower_case(word);
  return words;
}

// Repeats count towards the limit, since the cut is by position.
std::vector<std::string> search_words(std::string_view query) {
  auto words = query_words(query);
  if (words.size() > kMostSearchWords) words.resize(kMostSearchWords);
  return words;
}

std::vector<std::string> further_words(std::string_view query) {
  auto words = query_words(query);
  // Must come before the set is filled: with fewer words, begin() + kMostSearchWords would run
  // past the end.
  if (words.size() <= kMostSearchWords) return {};
  std::unordered_set<std::string> seen(words.begin(), words.begin() + kMostSearchWords);
  std::vector<std::string> further;
  // If word 33 repeats word 1 and word 34 is new, only word 34 is returned. The set stores a copy,
  // so moving the word afterwards leaves the set intact.
  for (auto& word : std::span(words).subspan(kMostSearchWords))
    if (seen.insert(word).second) further.push_back(std::move(word));
  return further;
}

std::vector<std::string> match_phrases(std::string_view query) { return prefix_phrases(search_words(query)); }

std::optional<std::string> match_expression(std::string_view query) { return all_of(match_phrases(query)); }

std::optional<std::string> further_expression(std::string_view query) {
  return all_of(prefix_phrases(further_words(query)));
}

std::string fold_diacritics(std::string_view word) {
  std::u32string folded;
  for (char32_t c : to_utf32(word)) {
    // The range test guards the index. One letter may give two: "straße" becomes "strasse".
    std::string_view plain = c >= kFoldFirst && c <= kFoldLast ? kFoldTable[c - kFoldFirst] : std::string_view{};
    if (plain.empty())
      folded.push_back(c);
    else
      folded.append(plain.begin(), plain.end());
  }
  return to_utf8(folded);
}

// The words must already be lower-cased, as only folding is done here. Order is ignored and one
// name word may serve several query words: "7" and "gra" are covered by "Grade-7 Quiz.docx". An
// empty list counts as covered.
bool name_covers_query(const std::vector<std::string>& words, std::string_view name) {
  auto name_words = query_words(fts_name_form(name));
  for (auto& word : name_words) word = fold_diacritics(word);
  return std::ranges::all_of(words, [&](const std::string& query_word) {
    auto folded = fold_diacritics(query_word);
    return std::ranges::any_of(name_words, [&](const std::string& name_word) { return name_word.starts_with(folded); });
  });
}

}  // namespace kelbo
