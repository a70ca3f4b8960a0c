// The filing commands through the real command table: replies and error replies as the page gets them.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// The context points to the pool and holds a state whose data lies in the temporary folder. It is
// declared last and so destroyed first, while both still exist.
struct FilingCommandsTest : ::testing::Test {
  testing::TempFolder temp;
  ThreadPool pool{"test-pool", 2};
  commands::CommandContext context;

  void use_roots(Roots roots) {
    context.pool = &pool;
    context.state = testing::make_app_state(temp / "data", std::move(roots));
  }
};

TEST_F(FilingCommandsTest, EveryCommandNeedsTheDocumentsFolder) {
  fs::create_directories(temp / "Desktop");
  // With no Documents folder among the roots, the four commands must give the same reply. The
  // paths argument is there for organize_run; sending it with each name keeps one call for all.
  use_roots(Roots{.desktop = (temp / "Desktop").string()});
  for (const char* name : {"sorted_tree", "cleanup_report", "organize_plan", "organize_run"}) {
    auto answer = testing::call_command(context, name, {{"paths", Json::array()}});
    ASSERT_FALSE(answer.ok) << name;
    EXPECT_EQ(dump_json(answer.value),
              R"({"code":"notFound","message":"The Documents folder could not be found. Check it in your file manager, then try again."})")
        << name;
  }
}

TEST_F(FilingCommandsTest, SortedTreeListsSchoolFiles) {
  temp.write("Documents/School Files/Grade 5/Math/quiz.docx");
  // The temporary folder may itself lie behind a link, so the root is given in resolved form and
  // the reply is compared with the same form.
  use_roots(Roots{.documents = fs::canonical(temp / "Documents").string()});
  auto answer = testing::call_command(context, "sorted_tree");
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  EXPECT_EQ(answer.value["root"], (fs::canonical(temp / "Documents") / "School Files").string());
  EXPECT_EQ(answer.value["total"], 1);
  EXPECT_EQ(answer.value["files"][0]["folder"], "Grade 5/Math");
}

TEST_F(FilingCommandsTest, CleanupReportAnswersTheFourLists) {
  fs::create_directories(temp / "Documents");
  use_roots(Roots{.documents = (temp / "Documents").string()});
  auto answer = testing::call_command(context, "cleanup_report");
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  // Comparing the whole text pins the order of the keys, and that an empty list is written as []
  // and not left out.
  EXPECT_EQ(dump_json(answer.value), R"({"duplicates":[],"sameName":[],"desktop":[],"oldDownloads":[]})");
}


TEST_F(FilingCommandsTest, OrganizePlanAndRunThroughTheTable) {
  temp.write("Desktop/Grade 5 Math.docx");
  fs::create_directories(temp / "Documents");
  use_roots(Roots{.desktop = fs::canonical(temp / "Desktop").string(), .documents = fs::canonical(temp / "Documents").string()});
  auto plan = testing::call_command(context, "organize_plan");
  ASSERT_TRUE(plan.ok) << dump_json(plan.value);
  ASSERT_EQ(plan.value["moves"].size(), 1u);
  const std::string path = plan.value["moves"][0]["path"];

  // A bare string where a list belongs is refused with a plain string, not the object with code
  // and message seen above. The file stays put, or the run below could not move it.
  auto refused = testing::call_command(context, "organize_run", {{"paths", path}});
  ASSERT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.is_string());

  // The inner braces make a list of one path, passed back just as the plan named it.
  auto ran = testing::call_command(context, "organize_run", {{"paths", {path}}});
  ASSERT_TRUE(ran.ok) << dump_json(ran.value);
  EXPECT_EQ(ran.value["moved"], 1);
  EXPECT_TRUE(fs::exists(fs::canonical(temp / "Documents") / "School Files" / "Grade 5" / "Math" / "Grade 5 Math.docx"));
}

}  // namespace
}  // namespace kelbo
