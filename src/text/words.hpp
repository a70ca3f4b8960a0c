#pragma once
// The text folder is part of the ground: how the program reads names and queries, as words and
// as file kinds, with nothing of storage or the views in it.
//
// Words in the Unicode sense, as the program reads names and queries: letters and numbers of any
// script make words, everything else separates them, and letter case is compared after the full
// Unicode lower-case mapping (which may make a text longer). Invalid UTF-8 reads as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

// Alphabetic (the derived property), or a number of the categories Nd, Nl or No.
bool is_word_char(char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

std::u32string to_utf32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

// Full lower-case mapping, independent of the user's language ("İ" becomes "i̇", "ΣΑΣ" "σας").
std::string lower_case(std::string_view text);

// The runs of word characters, in order, repeats kept; the separators are dropped.
std::vector<std::string> split_words(std::string_view text);

// The runs of characters between white space, in order; the white space is dropped.
std::vector<std::string> split_white_space(std::string_view text);

// The text lower-cased, then its words joined by single spaces: "Grade5_Math-Quiz (2)" gives
// "grade5 math quiz 2".
std::string normalize_words(std::string_view text);

}  // namespace kelbo
