/*
 * Turns UTF-8 text into words and lower-case forms with ICU's Unicode data. Splitting decodes the
 * text to whole code points, gathers runs of those a predicate keeps, and encodes each run back to
 * UTF-8. normalize_words chains lower-casing, splitting and joining.
 */
#include "text/words.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelbo {
namespace {

icu::UnicodeString from_utf8(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Runs are pushed only when they hold something, so leading, trailing or repeated separators yield
// no empty strings.
template <class Keep>
std::vector<std::string> split_runs(std::string_view text, Keep keep) {
  std::vector<std::string> runs;
  std::u32string run;
  for (char32_t c : to_utf32(text)) {
    if (keep(c)) {
      run.push_back(c);
    } else if (!run.empty()) {
      runs.push_back(to_utf8(run));
      run.clear();
    }
  }
  // A run that reaches the end of the text has no separator to close it: in "grade5 math", "math"
  // is added here.
  if (!run.empty()) runs.push_back(to_utf8(run));
  return runs;
}

}  // namespace

bool is_word_char(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto category = u_charType(cp);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

std::u32string to_utf32(std::string_view utf8) {
  auto text = from_utf8(utf8);
  std::u32string out;
  // UTF-16 units are at least as many as code points, so this reserves enough.
  out.reserve(static_cast<std::size_t>(text.length()));
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    out.push_back(static_cast<char32_t>(c));
    // A character above U+FFFF takes two units; stepping by one would read its second half as
    // another character.
    i += U16_LENGTH(c);
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()))
      .toUTF8String(out);
  return out;
}

std::string lower_case(std::string_view text) {
  auto lowered = from_utf8(text);
  lowered.toLower(icu::Locale::getRoot());
  std::string out;
  lowered.toUTF8String(out);
  return out;
}

std::vector<std::string> split_words(std::string_view text) { return split_runs(text, is_word_char); }

std::vector<std::string> split_white_space(std::string_view text) {
  return split_runs(text, [](char32_t c) { return !is_white_space(c); });
}

std::string normalize_words(std::string_view text) {
  std::string out;
  // The words own their text, so the lower-cased temporary need not outlive the split.
  for (const auto& word : split_words(lower_case(text))) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

}  // namespace kelbo
