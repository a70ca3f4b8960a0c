#include <gtest/gtest.h>

#include "index/group_key.hpp"

namespace kelbo {
namespace {

struct GroupKeyCase {
  const char* stem;
  const char* ext;
  const char* key;
};

TEST(GroupKey, Table) {
  const GroupKeyCase cases[] = {
      // copy numbers and letter case
      {"Report (2)", "docx", "report|docx"},
      {"Report", "DOCX", "report|docx"},
      {"Report(12)", "docx", "report|docx"},
      // filler words and version tags
      {"Grade 5 Math - FINAL V3", "xlsx", "grade 5 math|xlsx"},
      {"Copy of Lesson_Plan(1)", "pdf", "lesson plan|pdf"},
      {"plan latest edited revised updated", "pdf", "plan|pdf"},
      {"plan v", "pdf", "plan v|pdf"},
      {"plan v2a", "pdf", "plan v2a|pdf"},
      {"plan v٣", "pdf", "plan v٣|pdf"},  // a version tag has ASCII digits only
      // brackets that are not copy numbers stay
      {"Résumé (3) (a)", "docx", "résumé a|docx"},
      {"notes (12", "txt", "notes 12|txt"},
      {"notes () end", "txt", "notes end|txt"},
      {"a ((2) b", "txt", "a 2 b|txt"},
      // words of any script; punctuation and symbols separate
      {"Ulat_ng-Baitang.7", "docx", "ulat ng baitang 7|docx"},
      {"ΣΟΦΟΣ", "pdf", "\u03c3\u03bf\u03c6\u03bf\u03c2|pdf"},
      {"数学 試験", "pdf", "数学 試験|pdf"},
      {"Ⅻ report ½", "pdf", "ⅻ report ½|pdf"},
      // no word left: the whole lower-cased stem
      {"New", "docx", "new|docx"},
      {"(2)", "txt", "(2)|txt"},
      {"Final Copy (2)", "docx", "final copy (2)|docx"},
      {"v2", "pdf", "v2|pdf"},
      {"", "txt", "|txt"},
      // no extension
      {"README", "", "readme|"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_group_key(c.stem, c.ext), c.key) << c.stem << " . " << c.ext;
}

}  // namespace
}  // namespace kelbo
