/*
 * Compares escape_markup with a table of inputs and expected outputs, including text that already
 * looks escaped, quotes, accented letters and the empty string.
 */
#include <gtest/gtest.h>

#include "util/markup.hpp"

namespace kelbo {
namespace {

TEST(EscapeMarkup, EscapesTheThreeMarkupCharactersOnly) {
  // An ampersand is escaped even where it already begins an entity, so escaping a text twice
  // changes it twice.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Tom & Jerry <draft>.docx is in School Files.", "Tom &amp; Jerry &lt;draft&gt;.docx is in School Files."},
      {"&amp; stays text", "&amp;amp; stays text"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"Grade 5 \"Math\" 'quiz' (2).pdf", "Grade 5 \"Math\" 'quiz' (2).pdf"},
      {"Ñiño café.docx", "Ñiño café.docx"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_markup(text), escaped) << text;
}

}  // namespace
}  // namespace kelbo
