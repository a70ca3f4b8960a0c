// Making a new folder through the journal.
#include <gtest/gtest.h>

#include "error/messages.hpp"
#include "support/ops_fixture.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

class CreateFolder : public testing::OpsTest {
 protected:
  // Goes through the command by name, so the tests see the JSON answer, with its code, message and
  // path on failure.
  commands::Answer create(const fs::path& parent, const std::string& name) {
    return call("create_folder", {{"parent", parent.string()}, {"name", name}});
  }
};

TEST_F(CreateFolder, MakesOneFolderOnTheResolvedParent) {
  fs::create_directory_symlink(documents, tmp / "Docs link");
  auto answer = create(tmp / "Docs link", "Grade 5");
  ASSERT_TRUE(answer.ok) << answer.value;
  const auto folder = documents / "Grade 5";
  EXPECT_EQ(answer.value, Json(folder.string())) << "built on the parent as resolved, not as sent";
  EXPECT_TRUE(fs::is_directory(folder));
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, "newFolder");
  EXPECT_EQ(ops[0].status, "done");
  // A new folder comes from nowhere, so the entry holds its path as both source and target.
  EXPECT_EQ(ops[0].src, folder.string());
  EXPECT_EQ(ops[0].dst, folder.string());
  EXPECT_FALSE(ops[0].automatic);
  // The index gets no row for the folder.
  EXPECT_TRUE(indexed_paths().empty());
}

TEST_F(CreateFolder, ATakenNameIsRefusedWithoutAnEntry) {
  tmp.write("Documents/Notes");  // a file holds the name
  fs::create_directory(documents / "Unit 1");
  // A file and a folder block the name alike, and both get the same message about an existing
  // folder.
  for (const char* name : {"Notes", "Unit 1"}) {
    auto answer = create(documents, name);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json({{"code", "alreadyExists"},
                                  {"message", messages::kFolderExists},
                                  {"path", (documents / name).string()}}));
  }
  EXPECT_TRUE(journal().empty());
}

TEST_F(CreateFolder, TheNameIsCheckedFirst) {
  for (const char* name : {".", "..", "a/b", ".Secret", "Unit\u202E1", "Week 1\n"}) {
    // The parent does not exist, so a command that looked at it before the name would answer with
    // a different code. The error carries no path either.
    auto answer = create(tmp / "Elsewhere/missing", name);
    ASSERT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.value["code"], "invalidName") << name;
    EXPECT_FALSE(answer.value.contains("path")) << name;
  }
  EXPECT_TRUE(journal().empty());
}

TEST_F(CreateFolder, AFolderThatCannotBeMadeLeavesAFailedEntry) {
  auto file = tmp.write("Documents/plan.docx");
  // The parent exists but is a file, so nothing can be made inside it. The attempt fails after it
  // has reached the journal, unlike a taken name, which leaves no entry.
  auto answer = create(file, "Inside");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json({{"code", "notFound"}, {"message", messages::kFileNotFound}}));
  auto ops = journal();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].status, "failed");
  EXPECT_EQ(ops[0].message, messages::kFileNotFound);
  // No folder came into being, so the entry has no target. A failed move differs: it keeps the
  // path it was aiming for.
  EXPECT_EQ(ops[0].dst, std::nullopt);
}

}  // namespace
}  // namespace kelbo
