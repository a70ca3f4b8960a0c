/*
 * Checks when two file names count as different, and how groups of like files are written to JSON.
 */
#include <gtest/gtest.h>

#include "cleanup/file_groups.hpp"

namespace kelbo {
namespace {

TEST(NamesDiffer, ComparesTheNormalisedWords) {
  struct Case {
    const char* a;
    const char* b;
    bool differ;
  };
  // Letter case (accented letters included), underscores and a copy number such as "(2)" make no
  // difference. Accents and word breaks do, and a name of dashes alone normalises to nothing.
  const Case cases[] = {
      {"Report", "report", false},       {"Report (2)", "Report", true},     {"Lesson_Plan", "lesson plan", false},
      {"Lesson Plan", "LessonPlan", true}, {"ÉLÈVE", "élève", false},       {"élève", "eleve", true},
      {"--", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_differ(c.a, c.b), c.differ) << c.a << " / " << c.b;
}

TEST(WriteFileGroups, WritesLatestOthersSameNameInOrder) {
  FileHit latest{.id = 1, .path = "/d/Report.docx", .name = "Report.docx", .group_key = "report|docx"};
  FileHit copy{.id = 2, .path = "/d/Report (2).docx", .name = "Report (2).docx", .group_key = "report|docx"};
  Json out = Json::object();
  write_file_groups(out, "groups", {FileGroup{.latest = latest, .others = {copy}, .same_name = {}}});
  ASSERT_EQ(out["groups"].size(), 1u);
  const auto& group = out["groups"][0];
  // The keys are gathered in iteration order, so this pins their order in the output and not just
  // their presence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : group.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"latest", "others", "sameName"}));
  EXPECT_EQ(group["latest"]["id"], 1);
  EXPECT_EQ(group["others"][0]["id"], 2);
  EXPECT_TRUE(group["sameName"].is_array());
  EXPECT_TRUE(group["sameName"].empty());
}

}  // namespace
}  // namespace kelbo
