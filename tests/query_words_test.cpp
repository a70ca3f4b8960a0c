#include <gtest/gtest.h>

#include <fmt/format.h>

#include "search/query_words.hpp"
#include "text/words.hpp"

namespace kelbo {
namespace {

using Words = std::vector<std::string>;

TEST(QueryWords, SplitsAtEverythingButLettersAndDigitsAndLowerCases) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"Grade-7 Quiz (2).docx", {"grade", "7", "quiz", "2", "docx"}},
      {"don't", {"don", "t"}},
      {"ÉLÈVE", {"élève"}},
      {"Straße", {"straße"}},
      {"quiz quiz", {"quiz", "quiz"}},
      // digits of other scripts and other numbers are word characters
      {"Baitang ٣ १२ ½ Ⅻ", {"baitang", "٣", "१२", "½", "ⅻ"}},
      // full lower-case mapping: one capital may become two characters
      {"İzmir", {"i\u0307zmir"}},
      {"ΣΟΦΟΣ", {"σοφος"}},
      {"  ...---!!  ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(query_words(c.text), c.words) << c.text;
}

TEST(MatchExpression, QuotesEveryWordAsARequiredPrefix) {
  struct Case {
    const char* query;
    std::optional<std::string> expression;
  };
  const Case cases[] = {
      {"Grade 7 Quiz", R"("grade"* "7"* "quiz"*)"},
      // quotes, stars and operators typed by the user are separators or plain words
      {R"(he said "quiz*")", R"("he"* "said"* "quiz"*)"},
      {"a OR b NOT c", R"("a"* "or"* "b"* "not"* "c"*)"},
      {"name:quiz^ NEAR(x y)", R"("name"* "quiz"* "near"* "x"* "y"*)"},
      {"'; DROP TABLE files; --", R"("drop"* "table"* "files"*)"},
      {"  \"*()  ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match_expression(c.query), c.expression) << c.query;
}

// A pasted page is ranked by its first 32 words, in order; the words of a text (a name) are still
// read whole.
TEST(SearchWords, ALongTextIsRankedByItsFirst32Words) {
  std::string text;
  std::string first_words;
  for (int i = 0; i < 2000; ++i) {
    text += fmt::format("Word{}, ", i);
    if (i < 32) first_words += fmt::format("word{} ", i);
  }
  const auto words = search_words(text);
  ASSERT_EQ(words.size(), 32u);
  EXPECT_EQ(words.front(), "word0");
  EXPECT_EQ(words.back(), "word31");
  EXPECT_EQ(match_phrases(text).size(), 32u);
  EXPECT_EQ(match_expression(text), match_expression(first_words));
  EXPECT_EQ(search_words("grade 7 quiz"), (Words{"grade", "7", "quiz"}));
  EXPECT_EQ(query_words(text).size(), 2000u);
}

// The words past the first 32 are required too: each once, in order, without those already among
// the first 32.
TEST(FurtherWords, AreTheWordsPastTheFirst32EachOnce) {
  std::string limit;
  for (int i = 0; i < 32; ++i) limit += "limitword ";
  EXPECT_EQ(further_words(limit), Words{});
  EXPECT_EQ(further_expression(limit), std::nullopt);
  EXPECT_EQ(further_words(limit + "zzznomatch"), Words{"zzznomatch"});
  EXPECT_EQ(further_expression(limit + "ZZZnomatch, limitword zzznomatch Élan"), R"("zzznomatch"* "élan"*)");
  // Put first, the odd word is ranked by; the repeats past it add nothing.
  EXPECT_EQ(further_words("zzznomatch " + limit), Words{});
  EXPECT_EQ(further_words("grade 7 quiz"), Words{});
}

TEST(FoldDiacritics, FoldsTheTableAndNothingElse) {
  struct Case {
    const char* word;
    const char* folded;
  };
  const Case cases[] = {
      {"élève", "eleve"},
      {"straße", "strasse"},
      {"æsop", "aesop"},
      {"cœur", "coeur"},
      {"łódź", "lodz"},
      {"ğüşıöç", "gusioc"},
      {"ĥa", "ĥa"},  // ĥ, ĵ, ķ, ŵ are left alone although their neighbours fold
      {"ĵķŵ", "ĵķŵ"},
      {"ðþĳŀŉŋ", "ðþĳŀŉŋ"},
      {"ÉLÈVE", "ÉLÈVE"},  // capitals are not in the table
      {"ǎ", "ǎ"},          // past the table's range
      {"٣२", "٣२"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_diacritics(c.word), c.folded) << c.word;
}

TEST(FoldDiacritics, ChangesExactlyEightyFourCharactersOfItsRange) {
  int changed = 0;
  for (char32_t c = 0x00C0; c <= 0x017F; ++c) {
    auto text = to_utf8(std::u32string(1, c));
    if (fold_diacritics(text) != text) {
      ++changed;
      EXPECT_GE(c, 0x00DFu);
      EXPECT_LE(c, 0x017Eu);
    }
  }
  EXPECT_EQ(changed, 84);
}

TEST(NameCoversQuery, EveryWordMustBeginANameWord) {
  struct Case {
    const char* query;
    const char* name;
    bool covered;
  };
  const Case cases[] = {
      {"quiz ans", "Quiz 1 answers.docx", true},
      {"quiz photosynthesis", "Quiz 1 answers.docx", false},
      {"quiz 2", "Quiz (2).docx", true},
      {"docx", "Quiz (2).docx", true},  // the extension is part of the name
      {"eleve", "Élève.docx", true},
      {"ÉLÈVE", "eleve notes.pdf", true},
      {"Straße", "Strassenplan.pdf", true},
      {"ĥa", "hat.pdf", false},
      {"ĥa", "ĥarto.pdf", true},
      {"teachers", "Teacher's Guide.pdf", true},
      {"teacher", "Teacher\u2019s Guide.pdf", true},
      {"answersheet", "answers.pdf", false},  // longer than every name word
      {"quiz", "", false},
      {"quiz", "---.docx", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_covers_query(query_words(c.query), c.name), c.covered) << c.query << " / " << c.name;
}

TEST(NormalizeWords, LowerCasesThenJoinsTheWords) {
  EXPECT_EQ(normalize_words("Grade5_Math-Quiz (2)"), "grade5 math quiz 2");
  EXPECT_EQ(normalize_words("  Report  "), "report");
  EXPECT_EQ(normalize_words("(--)"), "");
}

}  // namespace
}  // namespace kelbo
