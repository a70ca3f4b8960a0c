/*
 * Moves a task between open, done and deleted by setting or clearing times in its row. Completing
 * and reopening may each touch two rows, so they run inside a Transaction, whose destructor undoes
 * the first write when a later step returns early. Completing stores the finished task's id in the
 * follow-up's repeated_from, and reopening finds the follow-up through that column. Deleting and
 * restoring are single UPDATE statements and open no transaction of their own.
 */
#include "tasks/task_life.hpp"

#include "db/database.hpp"
#include "error/messages.hpp"

namespace kelbo {
namespace {

// An open transaction that is rolled back unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite::Connection& db) {
    if (auto begun = execute_statement(db, "BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
    return Transaction(db);
  }
  // The source gives up its pointer, so only the final holder rolls back once begin's value has
  // passed through Result.
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  ~Transaction() {
    // SQLite ends the transaction itself after some errors; autocommit is then on again and a
    // further ROLLBACK would fail.
    if (db_ && !db_->autocommit()) db_->exec("ROLLBACK");
  }
  Result<void> commit() {
    auto committed = execute_statement(*db_, "COMMIT");
    if (!committed) return std::unexpected(committed.error());
    // Cleared only after success, so a failed COMMIT still reaches the destructor's rollback.
    db_ = nullptr;
    return {};
  }

 private:
  explicit Transaction(sqlite::Connection& db) : db_(&db) {}
  sqlite::Connection* db_;
};

// An UPDATE that matched no row is no SQL error, so a count of 0 is turned into the refusal here.
Result<void> changed_one(Result<std::int64_t> changed) {
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return fail(ErrorCode::Validation, messages::kTaskGone);
  return {};
}

}  // namespace

Json write_task_completion(const TaskCompletion& completion) {
  Json out = Json::object();
  out["task"] = write_task(completion.task);
  out["next"] = completion.next ? write_task(*completion.next) : Json();
  out["noNextQuarter"] = completion.no_next_quarter;
  return out;
}

Result<TaskCompletion> complete_task(sqlite::Connection& db, std::int64_t id, const std::vector<DateRange>& quarters,
                                     std::int64_t now) {
  auto transaction = Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  auto task = load_task(db, id);
  if (!task) return std::unexpected(task.error());
  // The follow-up is not looked up again: next stays empty even if the first completion added one.
  if (task->done_at) return TaskCompletion{std::move(*task), std::nullopt, false};

  if (auto done = db_execute(db, "UPDATE todo.tasks SET done_at = ?2 WHERE id = ?1", {id, now}); !done)
    return std::unexpected(done.error());

  // The next occurrence follows the due day, never the day it was done.
  NextDue next;
  // A task due 2025-03-03 and completed on 2025-03-10 still counts from 2025-03-03. Without a
  // readable due day, next keeps Kind::None and the task is simply done.
  if (auto due = task->due ? parse_day(*task->due) : std::nullopt) next = next_due(*due, task->repeat, quarters);
  std::optional<std::int64_t> next_id;
  if (next.kind == NextDue::Kind::Due) {
    auto added = db_execute(db,
                            "INSERT INTO todo.tasks(title, due, repeat, repeated_from, created_at) "
                            "VALUES(?1, ?2, ?3, ?4, ?5)",
                            {task->title, format_day(next.day), std::string(repeat_text(task->repeat)), id, now});
    if (!added) return std::unexpected(added.error());
    // Must be read before another insert on this connection replaces it.
    next_id = db.last_insert_rowid();
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());

  TaskCompletion completion;
  completion.no_next_quarter = next.kind == NextDue::Kind::NoNextQuarter;
  // Read again after the commit so the answer carries the stored done_at. An error from here on no
  // longer undoes the completion.
  auto reloaded = load_task(db, id);
  if (!reloaded) return std::unexpected(reloaded.error());
  completion.task = std::move(*reloaded);
  if (next_id) {
    auto successor = load_task(db, *next_id);
    if (!successor) return std::unexpected(successor.error());
    completion.next = std::move(*successor);
  }
  return completion;
}

Result<void> reopen_task(sqlite::Connection& db, std::int64_t id) {
  auto transaction = Transaction::begin(db);
  if (!transaction) return std::unexpected(transaction.error());
  if (auto reopened = changed_one(
          db_execute(db, "UPDATE todo.tasks SET done_at = NULL WHERE id = ?1 AND deleted_at IS NULL", {id}));
      !reopened)
    return reopened;
  // Only an occurrence nobody has touched goes: never edited, not done, not deleted, no files.
  auto removed = db_execute(db,
                            "DELETE FROM todo.tasks WHERE repeated_from = ?1 AND edited_at IS NULL AND done_at IS NULL "
                            "AND deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM todo.task_files f WHERE f.task_id = "
                            "todo.tasks.id)",
                            {id});
  if (!removed) return std::unexpected(removed.error());
  return transaction->commit();
}

// Deleting twice is refused, which keeps the first deletion time that the purge counts from.
Result<void> delete_task(sqlite::Connection& db, std::int64_t id, std::int64_t now) {
  return changed_one(
      db_execute(db, "UPDATE todo.tasks SET deleted_at = ?2 WHERE id = ?1 AND deleted_at IS NULL", {id, now}));
}

Result<void> restore_task(sqlite::Connection& db, std::int64_t id) {
  return changed_one(db_execute(db, "UPDATE todo.tasks SET deleted_at = NULL WHERE id = ?1", {id}));
}

}  // namespace kelbo
