/*
 * Checks that a name without apostrophes comes back unchanged, and that any other is followed by a
 * space and itself without them.
 */
#include <gtest/gtest.h>

#include "db/fts_name.hpp"

namespace kelbo {
namespace {

TEST(FtsNameForm, DoublesOnlyNamesWithApostrophes) {
  // "''" ends in the joining space, as nothing is left to follow it.
  const std::pair<std::string, std::string> cases[] = {
      {"Plain.docx", "Plain.docx"},
      {"Teacher's Guide.docx", "Teacher's Guide.docx Teachers Guide.docx"},
      {"Ana\u2019s \u2018best\u2019.pdf", "Ana\u2019s \u2018best\u2019.pdf Anas best.pdf"},
      {"''", "'' "},
      {"", ""},
      {"caf\xe9's.txt", "caf\xe9's.txt caf\xe9s.txt"},  // any bytes stay as they are
  };
  for (const auto& [name, form] : cases) EXPECT_EQ(fts_name_form(name), form) << name;
}

}  // namespace
}  // namespace kelbo
