/*
 * Reduces a file name to a key that its variants share. make_group_key lower-cases the stem, drops
 * bracketed numbers, splits the rest into words, leaves out fillers and version tags, and joins
 * what remains. Lower-casing comes first because the filler list and the version test know only
 * small letters.
 */
#include "index/group_key.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/words.hpp"

namespace kelbo {
namespace {

constexpr std::array<std::u32string_view, 8> kFillerWords = {
    U"of", U"new", U"copy", U"final", U"latest", U"edited", U"revised", U"updated",
};

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Copy numbers such as "(2)" go; every other bracket, closed or not, stays as written.
std::u32string drop_copy_numbers(std::u32string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != U'(') {
      out.push_back(text[i++]);
      continue;
    }
    auto close = text.find(U')', i + 1);
    auto inner = text.substr(i + 1, close == std::u32string_view::npos ? std::u32string_view::npos : close - i - 1);
    bool copy_number = close != std::u32string_view::npos && !inner.empty() && std::ranges::all_of(inner, is_ascii_digit);
    if (!copy_number) {
      out.push_back(U'(');
      out.append(inner);
      if (close != std::u32string_view::npos) out.push_back(U')');
    }
    // The bracket's content was copied whole and is not searched again, so "((2))" stays as it is:
    // its first pair encloses "(2", which is not a number.
    i = close == std::u32string_view::npos ? text.size() : close + 1;
  }
  return out;
}

bool is_version_tag(std::u32string_view word) {
  // "v3" and "v12" are tags; a lone "v" and "v2a" are kept as words.
  return word.size() >= 2 && word[0] == U'v' && std::ranges::all_of(word.substr(1), is_ascii_digit);
}

bool is_kept_word(std::u32string_view word) {
  return std::ranges::find(kFillerWords, word) == kFillerWords.end() && !is_version_tag(word);
}

}  // namespace

std::string make_group_key(std::string_view stem, std::string_view ext) {
  auto lowered = to_utf32(lower_case(stem));
  auto cleaned = drop_copy_numbers(lowered);

  std::vector<std::u32string> words;
  std::u32string word;
  for (char32_t c : cleaned) {
    if (is_word_char(c)) {
      word.push_back(c);
      continue;
    }
    if (!word.empty() && is_kept_word(word)) words.push_back(word);
    word.clear();
  }
  // The last word has no separator after it to end it, so it is added here.
  if (!word.empty() && is_kept_word(word)) words.push_back(word);

  std::u32string key;
  if (words.empty()) {
    // Taken from the text before the copy numbers went, so "(2)" and "(3)" do not both end up with
    // an empty key.
    key = lowered;
  } else {
    for (auto& w : words) {
      if (!key.empty()) key.push_back(U' ');
      key += w;
    }
  }
  return to_utf8(key) + "|" + lower_case(ext);
}

}  // namespace kelbo
