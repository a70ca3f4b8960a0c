#pragma once
// The search box text as the full-text index sees it. The full-text table ignores letter case and
// diacritics itself; fold_diacritics makes the test "does the name already show every word"
// (which drops a snippet that would only repeat the name) agree with it closely enough.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

// The runs of Unicode letters and digits, each lower-cased with the full mapping, in order and
// with repeats: "Grade-7 Quiz (2).docx" gives grade, 7, quiz, 2, docx; "don't" gives don, t.
std::vector<std::string> query_words(std::string_view text);

// The most words of a query that a search ranks by and marks in snippets. The full-text table's
// work on them grows faster than the words: its snippet of a document holding 400 of them took
// over a second, with no point at which it could be stopped. The words past them are not left out:
// every row a search shows holds them too (further_words).
inline constexpr std::size_t kMostSearchWords = 32;

// The words a search ranks by: the first kMostSearchWords of query_words.
std::vector<std::string> search_words(std::string_view query);

// The words past the first kMostSearchWords, each once and none of those: a search does not rank
// by them, but every row it shows holds each of them as well.
std::vector<std::string> further_words(std::string_view query);

// The further words as quoted prefix terms, all required; none when the query has no such word.
std::optional<std::string> further_expression(std::string_view query);

// Every search word as a quoted prefix term ("grade"*), in order: the phrases of match_expression.
std::vector<std::string> match_phrases(std::string_view query);

// Every search word as a quoted prefix term, all required: Grade 7 gives "grade"* "7"*. None when
// the text has no words. Words hold only letters and digits, so the expression never carries an
// operator or a syntax error, whatever was typed.
std::optional<std::string> match_expression(std::string_view query);

// Replaces each of 84 lower-case Latin letters with diacritics (and ß, æ, œ) by its plain form;
// every other character stays, including ĥ, ĵ, ķ, ŵ and capitals. May lengthen the word.
std::string fold_diacritics(std::string_view word);

// True when every query word, folded, begins at least one folded word of the name's search form
// (the name with its extension, and without apostrophes as well when it has some).
bool name_covers_query(const std::vector<std::string>& words, std::string_view name);

}  // namespace kelbo
