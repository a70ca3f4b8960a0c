/*
 * Runs the template commands against a real folder tree and database, and compares both the
 * replies and the rows left in the table. A file is added by its path, which is resolved to the
 * real file before it is stored; the reply carries the id that a later removal needs. Listing
 * reads the rows and checks the disk again, so a file that has vanished since stays on the shelf
 * and is marked. The fixture sets up the allowed folders, and each test then creates the files it
 * needs inside or outside them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "templates/shelf.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// Documents and Downloads are handed over as roots, while other folders under `temp` are not,
// which gives the tests a place that counts as outside. `pool` and `state` stand before `context`
// because it is built from them.
struct TemplateShelf : ::testing::Test {
  testing::TempFolder temp;
  fs::path documents = temp / "Documents";
  ThreadPool pool{"test-pool", 1};
  std::shared_ptr<AppState> state = testing::make_app_state(
      temp / "data", Roots{std::nullopt, documents.string(), (temp / "Downloads").string(), {}, {}, {}});
  commands::CommandContext context{nullptr, &pool, state, nullptr};

  void SetUp() override { fs::create_directories(temp / "Downloads"); }

  Answer call(const std::string& name, Json args = Json::object()) {
    return testing::call_command(context, name, std::move(args));
  }
  // For files that are expected to be accepted. Tests of refusals use call() and look at the
  // answer themselves.
  Json add(const fs::path& file) {
    Answer answer = call("add_template", {{"path", file.string()}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }
  // Counts in the table itself, so a test can tell that nothing was stored without relying on
  // list_templates.
  std::int64_t rows() {
    auto db = lock_db(*state);
    auto query = db->prepare("SELECT count(*) FROM templates");
    EXPECT_TRUE(query && *query->step());
    return *query->integer(0);
  }
};

TEST_F(TemplateShelf, AnEmptyShelfIsAnEmptyList) {
  Answer answer = call("list_templates");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json::array());
}

// Only the last extension is cut, so "Form 137.final.docx" keeps ".final", and a name that merely
// begins with a dot stays whole. Sorting by bytes would put "Budget 2025" before "b", as capitals
// come first; here "b" leads because case is ignored.
TEST_F(TemplateShelf, EntriesAreNamedByTheirStemAndListedByNameWithoutRegardToCase) {
  const struct {
    const char* file;
    const char* name;
  } cases[] = {{"b.docx", "b"}, {"Budget 2025.XLSX", "Budget 2025"}, {"Notes", "Notes"},
               {"Form 137.final.docx", "Form 137.final"}, {".hidden", ".hidden"}, {"A.pdf", "A"}, {"c.odt", "c"}};
  for (auto& c : cases) {
    fs::path file = temp.write(std::string("Documents/") + c.file);
    Json added = add(file);
    EXPECT_EQ(added["name"], c.name);
    EXPECT_EQ(added["path"], file.string());
    EXPECT_EQ(added["missing"], false);
  }
  Answer listed = call("list_templates");
  ASSERT_TRUE(listed.ok);
  std::vector<std::string> names;
  for (auto& entry : listed.value) {
    names.push_back(entry["name"]);
    EXPECT_EQ(entry.size(), 4u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A", "b", "Budget 2025", "c", "Form 137.final", "Notes"}));
}

// Both ways lead to the same real path, and the entry is recognised by it. The second call
// therefore answers the existing row with its id and the real path, not the way through the link.
TEST_F(TemplateShelf, AddingTheSameFileTwiceKeepsOneRowAndItsId) {
  fs::path file = temp.write("Documents/Form 137.docx");
  Json first = add(file);
  fs::create_directory_symlink(documents, temp / "Docs link");
  Json second = add(temp / "Docs link" / "Form 137.docx");  // the same file by another way
  EXPECT_EQ(first["id"], second["id"]);
  EXPECT_EQ(second["path"], file.string());
  EXPECT_EQ(rows(), 1);
}

TEST_F(TemplateShelf, AddRefusesWhatIsNoRegularFileInsideTheRoots) {
  fs::create_directories(documents / "Folder");
  temp.write("Elsewhere/outside.docx");
  fs::create_symlink(documents / "gone.docx", documents / "dangling.docx");
  const struct {
    fs::path path;
    const char* code;
    const char* message;
    bool with_path;
  } cases[] = {
      {documents / "Folder", "notFound", messages::kFileNotFound, true},
      // A link whose target is gone cannot be resolved: the path rules' own error, without a path.
      {documents / "dangling.docx", "notFound", messages::kFileNotFound, false},
      {documents / "never.docx", "notFound", messages::kFileNotFound, true},
      {temp / "Elsewhere/outside.docx", "outsideRoots", messages::kOutsideRoots, true},
  };
  for (auto& c : cases) {
    Answer answer = call("add_template", {{"path", c.path.string()}});
    ASSERT_FALSE(answer.ok) << c.path;
    EXPECT_EQ(answer.value["code"], c.code) << c.path;
    EXPECT_EQ(answer.value["message"], c.message) << c.path;
    EXPECT_EQ(answer.value.contains("path"), c.with_path) << c.path;
  }
  // The loop checks only whether a path is there; this checks that it is the one that was sent.
  EXPECT_EQ(call("add_template", {{"path", (documents / "Folder").string()}}).value["path"],
            (documents / "Folder").string());
  EXPECT_EQ(rows(), 0);
}

// A link is followed when it is added, so the entry is called "target" and not "linked". The other
// file has to be removed after adding, because a file that is not there would be refused.
TEST_F(TemplateShelf, AMasterGoneOutsideTheProgramIsListedMissingAndALinkToAFileIsNot) {
  fs::path kept = temp.write("Documents/kept.docx");
  fs::path gone = temp.write("Documents/gone.docx");
  fs::path target = temp.write("Documents/Masters/target.docx");
  fs::create_symlink(target, documents / "linked.docx");
  add(kept);
  add(gone);
  add(documents / "linked.docx");
  fs::remove(gone);

  Answer listed = call("list_templates");
  ASSERT_TRUE(listed.ok);
  std::map<std::string, bool> missing;
  for (auto& entry : listed.value) missing[entry["name"]] = entry["missing"];
  EXPECT_EQ(missing, (std::map<std::string, bool>{{"gone", true}, {"kept", false}, {"target", false}}));
}

// Removing works by id and touches the table only. Since an unknown id also succeeds, removing the
// same entry twice does no harm.
TEST_F(TemplateShelf, RemoveTakesTheEntryOffAndLeavesTheFile) {
  fs::path file = temp.write("Documents/Form.docx");
  Json added = add(file);
  Answer removed = call("remove_template", {{"id", added["id"]}});
  ASSERT_TRUE(removed.ok);
  EXPECT_TRUE(removed.value.is_null());
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(fs::exists(file));
  // An id that is not on the shelf is no error.
  removed = call("remove_template", {{"id", 4242}});
  ASSERT_TRUE(removed.ok);
  EXPECT_TRUE(removed.value.is_null());
}

// Without its table each statement fails. Listing reports this as a read error and removing as a
// write error, under the same code. The inner block gives the database back before the commands
// ask for it.
TEST_F(TemplateShelf, AShelfThatCannotBeReadIsTheReadError) {
  {
    auto db = lock_db(*state);
    ASSERT_TRUE(db->exec("DROP TABLE templates"));
  }
  Answer answer = call("list_templates");
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json({{"code", "db"}, {"message", messages::kDbRead}}));
  answer = call("remove_template", {{"id", 1}});
  EXPECT_EQ(answer.value, Json({{"code", "db"}, {"message", messages::kDbWrite}}));
}

}  // namespace
}  // namespace kelbo
