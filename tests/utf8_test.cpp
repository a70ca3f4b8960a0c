#include <gtest/gtest.h>

#include "util/utf8.hpp"

namespace kelbo {
namespace {

TEST(LossyUtf8, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain.docx", "plain.docx"},
      {"Résumé 数学.pdf", "Résumé 数学.pdf"},
      {"bad\xff.txt", "bad\xEF\xBF\xBD.txt"},
      {"latin1 caf\xe9", "latin1 caf\xEF\xBF\xBD"},
      {"cut \xe6\x95", "cut \xEF\xBF\xBD"},          // a truncated sequence is one replacement
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // an overlong form is no character
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor is a surrogate
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(lossy_utf8(bytes), text) << bytes;
    EXPECT_EQ(is_valid_utf8(bytes), bytes == text) << bytes;
  }
}

}  // namespace
}  // namespace kelbo
