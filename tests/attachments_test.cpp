// Files linked to tasks: attached inside the roots in their resolved form, detached by exact text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "support/todo_state.hpp"
#include "tasks/attachments.hpp"
#include "tasks/task_life.hpp"
#include "tasks/tasks.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// The members are initialised from top to bottom and each needs the one before: `documents` uses
// `tmp`, `state` uses `documents` as its only root, and `task` is added to the database of
// `state`. Changing their order would break the set-up.
struct Attachments : ::testing::Test {
  testing::TempFolder tmp;
  // Resolved at once, because attached files are stored in resolved form. If the temporary folder
  // were itself reached through a link, the expected paths would otherwise not match.
  fs::path documents = fs::canonical(tmp.path()) / "Documents";
  std::shared_ptr<AppState> state = [&] {
    // The root is created before the state is made. The state's own data lies beside Documents and
    // so outside the root.
    fs::create_directories(documents);
    Roots roots;
    roots.documents = documents.string();
    return testing::make_todo_state(tmp / "data", roots);
  }();
  std::int64_t task = [&] {
    auto db = lock_db(*state);
    return add_task(*db, "Print worksheets", std::nullopt, 1).value().id;
  }();

  // An `id` of 0 stands for the fixture's task. The helper takes the database lock itself, so the
  // tests that already hold it call attach_file directly.
  Result<Task> attach(const std::string& path, std::int64_t now = 10, std::int64_t id = 0) {
    auto db = lock_db(*state);
    return attach_file(*db, state->roots, id ? id : task, path, now);
  }
  Result<Task> detach(const std::string& path, std::int64_t id = 0) {
    auto db = lock_db(*state);
    return detach_file(*db, id ? id : task, path);
  }
  // Counts the links of every task, so a row stored under the wrong task would be noticed as well.
  std::int64_t links() {
    auto db = lock_db(*state);
    auto query = db->prepare("SELECT count(*) FROM todo.task_files");
    EXPECT_TRUE(query && *query->step());
    return query->integer(0).value_or(-1);
  }
};

TEST_F(Attachments, AFileIsLinkedOnceWithItsFirstTimeAndReadsBackAsATaskFile) {
  const fs::path sheet = tmp.write("Documents/Math/Worksheet 3.DOCX");
  fs::create_symlink(sheet, documents / "shortcut.docx");
  // The link and the sheet lead to one file. The first call stores the sheet's path with time 10,
  // and the second, with time 20, finds it already held and adds nothing.
  ASSERT_TRUE(attach((documents / "shortcut.docx").string(), 10));  // stored as the file it leads to
  auto again = attach(sheet.string(), 20);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_EQ(again->files.size(), 1u);
  // The name keeps its capitals, while the ending is lower-cased to "docx" and the kind follows
  // from it.
  EXPECT_EQ(write_task_file(again->files[0]), (Json{{"path", (documents / "Math/Worksheet 3.DOCX").string()},
                                                     {"name", "Worksheet 3.DOCX"},
                                                     {"ext", "docx"},
                                                     {"kind", "word"},
                                                     {"missing", false}}));
  auto db = lock_db(*state);
  auto added = db->prepare("SELECT added_at FROM todo.task_files");
  ASSERT_TRUE(added && *added->step());
  // Attaching again keeps the first time, 10, and does not replace it with 20.
  EXPECT_EQ(added->integer(0).value(), 10);
}

TEST_F(Attachments, RefusedPathsStoreNothing) {
  tmp.write("Documents/Unit 1/notes.txt");
  const fs::path outside = tmp.write("elsewhere/list.xlsx");
  struct Case {
    std::string path;
    ErrorCode kind;
    std::optional<std::string> message;
    std::optional<std::string> error_path;
  } cases[] = {
      {(documents / "Unit 1").string(), ErrorCode::NotFound, messages::kFileNotFound, (documents / "Unit 1").string()},
      {(documents / "none.docx").string(), ErrorCode::NotFound, messages::kFileNotFound,
       (documents / "none.docx").string()},
      {outside.string(), ErrorCode::OutsideRoots, messages::kOutsideRoots, std::nullopt},
      {"Documents/Unit 1/notes.txt", ErrorCode::InvalidPath, std::nullopt, std::nullopt},
  };
  // A folder counts as a file not found, just like a path that does not exist, and both errors
  // name the path. The file outside the roots does exist, so its refusal comes from its place
  // alone. A relative path is invalid in itself.
  for (const auto& c : cases) {
    auto refused = attach(c.path);
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error().kind, c.kind) << c.path;
    if (c.message) EXPECT_EQ(refused.error().message, *c.message) << c.path;
    if (c.error_path) EXPECT_EQ(refused.error().path, c.error_path) << c.path;
  }
  EXPECT_EQ(links(), 0);
}

TEST_F(Attachments, ADeletedTaskTakesNoFileButADoneOneDoes) {
  const fs::path sheet = tmp.write("Documents/sheet.pdf");
  {
    // The inner block gives the lock back before attach takes it again.
    auto db = lock_db(*state);
    ASSERT_TRUE(complete_task(*db, task, {}, 5));
  }
  EXPECT_TRUE(attach(sheet.string()));
  auto db = lock_db(*state);
  const auto other = add_task(*db, "Deleted", std::nullopt, 1).value().id;
  ASSERT_TRUE(delete_task(*db, other, 2));
  // The file itself is acceptable, as the finished task has just taken it. The refusal can
  // therefore only come from the deleted task.
  auto refused = attach_file(*db, state->roots, other, sheet.string(), 3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kTaskGone);
  auto count = db->prepare("SELECT count(*) FROM todo.task_files WHERE task_id = ?1");
  ASSERT_TRUE(count && count->bind(1, other) && *count->step());
  EXPECT_EQ(count->integer(0).value(), 0);
}

TEST_F(Attachments, DetachingComparesTheExactTextAndAVanishedFileReadsAsMissing) {
  const fs::path sheet = tmp.write("Documents/Sheet.pdf");
  ASSERT_TRUE(attach(sheet.string()));
  // Only the first letter differs from the stored path. Detaching something the task does not hold
  // is no error: it answers the task with its files unchanged.
  auto other_case = detach((documents / "sheet.pdf").string());
  ASSERT_TRUE(other_case);
  EXPECT_EQ(other_case->files.size(), 1u);
  EXPECT_TRUE(detach("/not/held.pdf"));

  fs::remove(sheet);
  fs::create_directories(sheet);  // a folder at the path counts as missing too
  auto db = lock_db(*state);
  // `missing` is worked out when the task is read and is not stored, so the same link is checked
  // against the disk each time.
  EXPECT_TRUE(load_task(*db, task)->files[0].missing);
  fs::remove(sheet);
  EXPECT_TRUE(load_task(*db, task)->files[0].missing);
  // The path is compared as text and not looked up on the disk, so a link can still be removed
  // after its file has gone.
  auto detached = detach_file(*db, task, sheet.string());
  ASSERT_TRUE(detached);
  EXPECT_TRUE(detached->files.empty());
}

TEST_F(Attachments, DetachingFromADeletedTaskRemovesTheLinkAndAnswersTheRefusal) {
  const fs::path sheet = tmp.write("Documents/sheet.pdf");
  ASSERT_TRUE(attach(sheet.string()));
  {
    auto db = lock_db(*state);
    ASSERT_TRUE(delete_task(*db, task, 2));
  }
  // Two things happen in one call: the link is removed, and the caller is still told that the task
  // is gone.
  auto refused = detach(sheet.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, messages::kTaskGone);
  auto db = lock_db(*state);
  // The task is brought back because its files are read through load_task. Its empty list shows
  // that the refused call did remove the link.
  ASSERT_TRUE(restore_task(*db, task));
  EXPECT_TRUE(load_task(*db, task)->files.empty());
}

TEST_F(Attachments, TheCommandsAnswerTheTaskOrTheErrorWithItsPath) {
  ThreadPool pool{"test-pool", 2};
  // Commands with database work get a pool here. The first member, left null, is not needed by
  // them.
  commands::CommandContext context{nullptr, &pool, state};
  const fs::path sheet = tmp.write("Documents/sheet.pdf");
  auto attached = testing::call_command(context, "attach_file", {{"id", task}, {"path", sheet.string()}});
  ASSERT_TRUE(attached.ok) << attached.value;
  EXPECT_EQ(attached.value["files"][0]["kind"], "pdf");
  auto missing = testing::call_command(context, "attach_file", {{"id", task}, {"path", (documents / "x.pdf").string()}});
  ASSERT_FALSE(missing.ok);
  // Over the command interface the error arrives as an object: the code as text, here "notFound",
  // with the path beside it for the page to show.
  EXPECT_EQ(missing.value["code"], "notFound");
  EXPECT_EQ(missing.value["path"], (documents / "x.pdf").string());
  auto detached = testing::call_command(context, "detach_file", {{"id", task}, {"path", sheet.string()}});
  ASSERT_TRUE(detached.ok);
  EXPECT_TRUE(detached.value["files"].empty());
}

}  // namespace
}  // namespace kelbo
