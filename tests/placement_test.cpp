#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "filing/subject_rules.hpp"
#include "organize/placement.hpp"

namespace kelbo {
namespace {

constexpr const char* kRoot = "/home/t/Documents/School Files";
// 2025-06-15 12:00:00 UTC.
constexpr std::int64_t kJune = 1749988800;

// Runs with a fixed time zone so that month folders do not depend on the machine.
class PlacementTest : public ::testing::Test {
 protected:
  void use_zone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  void TearDown() override {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(PlacementTest, GradeAndSubjectFromTheName) {
  use_zone("UTC0");
  struct Case {
    const char* name;
    const char* folder;  // below the root
    const char* reason;
  };
  const Case cases[] = {
      {"Grade 5 Math Quiz.docx", "Grade 5/Math", "Grade 5, Math, from the name"},
      {"G7-Science.pdf", "Grade 7/Science", "Grade 7, Science, from the name"},
      {"gr10 notes.docx", "Grade 10", "Grade 10, from the name"},
      {"grade10.docx", "Grade 10", "Grade 10, from the name"},
      {"baitang 3.docx", "Grade 3", "Grade 3, from the name"},
      {"Kinder_Reading.pdf", "Kindergarten/English", "Kindergarten, English, from the name"},
      {"grade 1 kinder.docx", "Grade 1", "Grade 1, from the name"},
      {"grade 05.docx", "Grade 5", "Grade 5, from the name"},
      {"grade 007 wika.docx", "Grade 7/Filipino", "Grade 7, Filipino, from the name"},
      {"SF 10.xlsx", "DepEd Forms", "DepEd Forms, from the name"},
      {"Araling Panlipunan 6.pptx", "Grade 6/Araling Panlipunan", "Grade 6, Araling Panlipunan, from the name"},
      {"math 5 worksheet.docx", "Grade 5/Math", "Grade 5, Math, from the name"},
      {"/somewhere/else/Grade 2 PE.docx", "Grade 2/MAPEH", "Grade 2, MAPEH, from the name"},
      // A grade with a phrase of rule 1 and a number after it: "sf 1 2" is Grade 2.
      {"sf 1 2.xlsx", "Grade 2/DepEd Forms", "Grade 2, DepEd Forms, from the name"},
      {"Lesson.Plan.Math.docx", "Math", "Math, from the name"},
  };
  const auto rules = builtin_subject_rules();
  for (const auto& c : cases) {
    auto placed = suggest_destination(kRoot, c.name, kJune, rules);
    EXPECT_EQ(placed.dest_dir, std::string(kRoot) + "/" + c.folder) << c.name;
    EXPECT_EQ(placed.reason, c.reason) << c.name;
  }
}

TEST_F(PlacementTest, NoGradeWithoutAValidNumber) {
  use_zone("UTC0");
  const auto rules = builtin_subject_rules();
  for (const char* name : {"grade 0.docx", "grade 13.docx", "g13.docx", "grade 12b.docx", "grade.docx",
                           "grade ٥.docx", "grade 99999999999999999999.docx", "greeting.docx"}) {
    auto placed = suggest_destination(kRoot, name, kJune, rules);
    EXPECT_EQ(placed.dest_dir, std::string(kRoot) + "/Word/2025-06") << name;
  }
}

TEST_F(PlacementTest, SubjectWordsMatchWholeWordsOnly) {
  use_zone("UTC0");
  const auto rules = builtin_subject_rules();
  // "sf 1" must not match the start of "sf 10"; "eng" is not in "english-like" words such as "engine".
  EXPECT_EQ(suggest_destination(kRoot, "SF 10.xlsx", kJune, rules).dest_dir, std::string(kRoot) + "/DepEd Forms");
  EXPECT_EQ(suggest_destination(kRoot, "engine parts.pdf", kJune, rules).dest_dir, std::string(kRoot) + "/PDF/2025-06");
  // The first rule wins: "history" (rule 6) before "music" (rule 7).
  EXPECT_EQ(suggest_destination(kRoot, "music history.pdf", kJune, rules).dest_dir,
            std::string(kRoot) + "/Araling Panlipunan");
}

TEST_F(PlacementTest, ByTypeAndMonthInTheLocalCalendar) {
  const auto rules = builtin_subject_rules();
  const std::string reason = "no grade or subject in the name, so by type and month";
  // 2025-03-31 23:30 UTC is already April eight hours east of UTC.
  const std::int64_t late_march = 1743463800;
  use_zone("UTC0");
  auto placed = suggest_destination(kRoot, "IMG_2041.jpg", late_march, rules);
  EXPECT_EQ(placed.dest_dir, std::string(kRoot) + "/Images/2025-03");
  EXPECT_EQ(placed.reason, reason);
  use_zone("<+08>-8");
  EXPECT_EQ(suggest_destination(kRoot, "IMG_2041.jpg", late_march, rules).dest_dir, std::string(kRoot) + "/Images/2025-04");

  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {{"notes.DOCX", "Word"}, {"scan.pdf", "PDF"},        {"sheet.xlsx", "Excel"},
                        {"deck.pptx", "PowerPoint"}, {"clip.mp4", "Videos"}, {".profile", "Other"},
                        {"README", "Other"},      {"..", "Other"},           {"", "Other"}};
  use_zone("UTC0");
  for (const auto& c : cases) {
    auto typed = suggest_destination(kRoot, c.name, kJune, rules);
    EXPECT_EQ(typed.dest_dir, std::string(kRoot) + "/" + c.type + "/2025-06") << c.name;
    EXPECT_EQ(typed.reason, reason) << c.name;
  }
}

TEST_F(PlacementTest, DaylightSavingOfThatYearDecidesTheMonth) {
  // New York: 2024-11-01 03:30 UTC is 23:30 on 31 October under daylight saving (UTC-4).
  use_zone("America/New_York");
  EXPECT_EQ(type_month_folder("/r", FileKind::Pdf, 1730431800), "/r/PDF/2024-10");
  // 2024-12-01 04:30 UTC is 23:30 on 30 November under standard time (UTC-5).
  EXPECT_EQ(type_month_folder("/r", FileKind::Pdf, 1733027400), "/r/PDF/2024-11");
}

TEST(SubjectRules, UserRulesAreCleanedAndReplaceTheBuiltInList) {
  EXPECT_EQ(effective_subject_rules({}), builtin_subject_rules());
  // Nothing usable: the built-in list.
  EXPECT_EQ(effective_subject_rules({{"   ", {"math"}}, {"Homeroom", {"", "--", "  "}}}), builtin_subject_rules());
  // Usable: folder trimmed (Unicode white space too), words normalised, empty words dropped.
  auto rules = effective_subject_rules({{" \u00a0 Homeroom \t", {"Home-Room!", "", "ADVISORY"}}, {"", {"x"}}});
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].folder, "Homeroom");
  EXPECT_EQ(rules[0].words, (std::vector<std::string>{"home room", "advisory"}));

  // The user's list is the only one in force: "math" no longer files into Math.
  auto placed = suggest_destination(kRoot, "Grade 4 home_room math.docx", kJune, rules);
  EXPECT_EQ(placed.dest_dir, std::string(kRoot) + "/Grade 4/Homeroom");
  EXPECT_EQ(suggest_destination(kRoot, "Grade 4 math.docx", kJune, rules).dest_dir, std::string(kRoot) + "/Grade 4");
}

// A rule whose folder is no single valid folder name would nest folders or step out of School
// Files: it is left out, as the Settings editor refuses it.
TEST(SubjectRules, AFolderThatIsNoFolderNameLeavesItsRuleOut) {
  auto rules = effective_subject_rules(
      {{"Math/Algebra", {"algebra"}}, {"..", {"quiz"}}, {"Science.", {"lab"}}, {"CON", {"con"}}, {"Homeroom", {"advisory"}}});
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].folder, "Homeroom");
  EXPECT_EQ(effective_subject_rules({{"../Outside", {"quiz"}}}), builtin_subject_rules());
  EXPECT_EQ(suggest_destination(kRoot, "Grade 4 algebra quiz.docx", kJune, rules).dest_dir, std::string(kRoot) + "/Grade 4");
}

TEST(FolderLabel, NamesTheFoldersBelowTheRoot) {
  EXPECT_EQ(folder_label(kRoot, std::string(kRoot) + "/Grade 5/Math"), "School Files > Grade 5 > Math");
  EXPECT_EQ(folder_label(kRoot, std::string(kRoot) + "/PDF/2025-06/"), "School Files > PDF > 2025-06");
  EXPECT_EQ(folder_label(kRoot, kRoot), "School Files");
  EXPECT_EQ(folder_label(kRoot, "/home/t/Documents"), "School Files");
  EXPECT_EQ(folder_label(kRoot, "/home/t/Documents/School Filesx/Math"), "School Files");
  EXPECT_EQ(folder_label(kRoot, "/elsewhere/Math"), "School Files");
}

}  // namespace
}  // namespace kelbo
