// list_activity: the settled entries of the newest 200 actions, a batch counting as one action.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/dispatcher.hpp"
#include "ops/activity.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/temp_folder.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

// Each test gets a new state in its own temporary folder, so the `ops` ids begin at 1 and the
// tests can name them as plain numbers. `temp` is declared before `state` and so is destroyed
// after it.
struct ActivityTest : ::testing::Test {
  testing::TempFolder temp;
  std::shared_ptr<AppState> state = testing::make_app_state(temp / "data");

  // `count` entries of one status and batch (NULL for single changes), ids growing.
  void add(int count, const std::string& status = "done", const std::string& batch = "NULL") {
    auto db = lock_db(*state);
    // One transaction around the whole loop, so hundreds of inserts are committed once instead of
    // one by one.
    ASSERT_TRUE(db->exec("BEGIN"));
    // `status` is put between quotes by the statement, but `batch` goes in as bare SQL: a batch
    // name must bring its own quotes, as in "'b'", while NULL must have none.
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(db->exec(fmt::format("INSERT INTO ops(kind, src, status, created_at, batch) "
                                       "VALUES('move', '/r/a.txt', '{}', 1, {})",
                                       status, batch)));
    ASSERT_TRUE(db->exec("COMMIT"));
  }

  std::vector<std::int64_t> listed_ids() {
    auto ops = list_activity(*state);
    EXPECT_TRUE(ops);
    std::vector<std::int64_t> ids;
    for (const auto& op : *ops) ids.push_back(op.id);
    return ids;
  }
};

// Both ends are included: descending(250, 51) is 250, 249, ... 51, which makes 200 ids.
std::vector<std::int64_t> descending(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> ids;
  for (auto id = from; id >= to; --id) ids.push_back(id);
  return ids;
}

// The ids follow from the order of the inserts: 1 to 3 are pending, 4 is done and 5 pending in
// batch 'b', 6 failed and 7 undone. Batch 'b' is therefore listed only in part, with 4 but without
// 5.
TEST_F(ActivityTest, PendingEntriesAreListedOnlyWhileTheyWaitForTheirDrive) {
  EXPECT_TRUE(listed_ids().empty());
  add(3, "pending");
  EXPECT_TRUE(listed_ids().empty());
  add(1, "done", "'b'");
  add(1, "pending", "'b'");
  add(1, "failed");
  add(1, "undone");
  EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{7, 6, 4}));

  // A change an exit cut short on a stick that is out: shown, with what it waits for.
  {
    auto db = lock_db(*state);
    // One single entry and one batch entry get a drive to wait for. Entries 1 and 3 stay pending
    // without one and remain hidden.
    ASSERT_TRUE(db->exec("UPDATE ops SET waiting_for = '/media/ana/STICK' WHERE id IN (2, 5)"));
  }
  EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{7, 6, 5, 4, 2}));
  auto ops = list_activity(*state);
  ASSERT_TRUE(ops);
  // The list is newest first, so the back is entry 2, which waits, and the front is entry 7, which
  // does not.
  EXPECT_EQ(ops->back().waiting_for, "/media/ana/STICK");
  EXPECT_EQ(ops->front().waiting_for, std::nullopt);
}

TEST_F(ActivityTest, TheNewest200SingleChangesNewestFirst) {
  add(250);
  EXPECT_EQ(listed_ids(), descending(250, 51));
}

// The batch holds ids 1 to 500 and the single changes 501 to 699. That is 1 + 199 = 200 actions,
// so all 699 entries fit.
TEST_F(ActivityTest, ABatchCountsAsOneAction) {
  add(500, "done", "'move-1-0'");
  add(199);
  EXPECT_EQ(listed_ids(), descending(699, 1));
}

// The single changes 51 to 250 already fill the 200 actions. The batch would be the 201st, so none
// of its entries 1 to 50 appear.
TEST_F(ActivityTest, ABatchOlderThanThe200thActionIsLeftOutWhole) {
  add(50, "done", "'old'");
  add(200);
  EXPECT_EQ(listed_ids(), descending(250, 51));
}

TEST_F(ActivityTest, TheCommandAnswersTheEntriesAsJson) {
  ThreadPool pool{"test-pool", 1};
  commands::CommandContext context;
  context.pool = &pool;
  context.state = state;
  {
    auto db = lock_db(*state);
    // Row 1 leaves message and batch NULL, which must come out as JSON null and not be left out.
    // `automatic` is stored as 0 or 1 and answered as a boolean.
    ASSERT_TRUE(db->exec("INSERT INTO ops(kind, src, dst, status, message, automatic, created_at, batch) VALUES"
                         "('copy', '/t/a.docx', '/r/a.docx', 'done', NULL, 0, 5, NULL),"
                         "('move', '/r/b.pdf', '/r/x/b.pdf', 'failed', 'Try it again.', 1, 6, 'kelbo-1-0')"));
  }
  auto answer = testing::call_command(context, "list_activity");
  EXPECT_EQ(answer.envelope().dump(),
            R"({"ok":true,"value":[)"
            R"({"id":2,"kind":"move","src":"/r/b.pdf","dst":"/r/x/b.pdf","status":"failed","message":"Try it again.",)"
            R"("automatic":true,"createdAt":6,"batch":"kelbo-1-0","stampLost":false,"waitingFor":null},)"
            R"({"id":1,"kind":"copy","src":"/t/a.docx","dst":"/r/a.docx","status":"done","message":null,)"
            R"("automatic":false,"createdAt":5,"batch":null,"stampLost":false,"waitingFor":null}]})");
}

TEST_F(ActivityTest, AnUnreadableRowIsADatabaseError) {
  {
    auto db = lock_db(*state);
    // SQLite accepts the text 'noon' and keeps it as text, so the insert succeeds and the fault
    // shows only when the row is read as a number.
    ASSERT_TRUE(db->exec("INSERT INTO ops(kind, src, status, created_at) VALUES('move', '/r/a', 'done', 'noon')"));
  }
  auto ops = list_activity(*state);
  ASSERT_FALSE(ops);
  EXPECT_EQ(ops.error().kind, ErrorCode::Db);
  EXPECT_FALSE(ops.error().path);
}

}  // namespace
}  // namespace kelbo
