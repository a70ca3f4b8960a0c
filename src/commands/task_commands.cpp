/*
 * Connects the to-do list's commands to the task functions of the outer namespace. Arguments are
 * read before the body is built, and each body takes the database lock, makes one call on the
 * connection and writes the answer while the lock is still held. Where the present time is needed,
 * it is read after the lock is gained, so a long wait does not make it old. Three small helpers
 * keep the reading of the repeat and the two common kinds of answer in one place.
 */
#include "commands/task_commands.hpp"

#include "db/settings.hpp"
#include "ops/journal.hpp"
#include "state/state.hpp"
#include "tasks/attachments.hpp"
#include "tasks/task_life.hpp"
#include "tasks/tasks.hpp"

namespace kelbo::commands {
namespace {

// When no value comes out of the argument the answer is Never, not the repeat already stored, and
// update_task passes that on as the new value.
Repeat read_repeat(Args& args) {
  return args
      .with("repeat", ArgKind::String, "\"never\", \"week\", \"month\" or \"quarter\"",
            [](const Json& value) -> std::optional<Repeat> {
              // Must come before the get below, which throws on a value that is not a string.
              if (!value.is_string()) return std::nullopt;
              return repeat_from_text(value.get<std::string>());
            })
      .value_or(Repeat::Never);
}

Reply task_reply(Result<Task> task) {
  if (!task) return std::unexpected(std::move(task.error()));
  return write_task(*task);
}

// For changes that have nothing to show: success is JSON null, which the page can tell from an
// error.
Reply null_reply(Result<void> done) {
  if (!done) return std::unexpected(std::move(done.error()));
  return Json();
}

}  // namespace

Body list_tasks(const CommandContext& context, Args& args) {
  return [state = require_state(context, args)]() -> Reply {
    auto db = lock_db(*state);
    auto tasks = kelbo::list_tasks(*db, unix_now());
    if (!tasks) return std::unexpected(std::move(tasks.error()));
    // Made an array from the start, so that an empty list answers [] and not null.
    Json reply = Json::array();
    for (const auto& task : *tasks) reply.push_back(write_task(task));
    return reply;
  };
}

Body add_task(const CommandContext& context, Args& args) {
  auto title = args.text("title");
  auto due = args.optional_text("due");
  return [state = require_state(context, args), title = std::move(title), due = std::move(due)]() -> Reply {
    auto db = lock_db(*state);
    return task_reply(kelbo::add_task(*db, title, due, unix_now()));
  };
}

// Title, due date and repeat are all handed over on every call, so the page has to send the full
// set and not only what changed; a due of null arrives as an empty optional.
Body update_task(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  auto title = args.text("title");
  auto due = args.optional_text("due");
  const Repeat repeat = read_repeat(args);
  return [state = require_state(context, args), id, title = std::move(title), due = std::move(due), repeat]() -> Reply {
    // load_settings takes the database lock itself, so it has to finish before lock_db; the other
    // order would ask for the lock twice in one thread. Between the two holds another command may
    // change the settings, and this one then still uses the quarters it read.
    const Settings settings = load_settings(*state);
    auto db = lock_db(*state);
    return task_reply(kelbo::update_task(*db, id, title, due, repeat, settings.quarters, unix_now()));
  };
}

Body complete_task(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  return [state = require_state(context, args), id]() -> Reply {
    const Settings settings = load_settings(*state);
    auto db = lock_db(*state);
    // The quarters are needed because completing a repeating task can bring forth a next one,
    // which the answer carries beside the completed task.
    auto completion = kelbo::complete_task(*db, id, settings.quarters, unix_now());
    if (!completion) return std::unexpected(std::move(completion.error()));
    return write_task_completion(*completion);
  };
}

Body reopen_task(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  return [state = require_state(context, args), id]() -> Reply {
    auto db = lock_db(*state);
    return null_reply(kelbo::reopen_task(*db, id));
  };
}

Body delete_task(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  return [state = require_state(context, args), id]() -> Reply {
    auto db = lock_db(*state);
    return null_reply(kelbo::delete_task(*db, id, unix_now()));
  };
}

Body restore_task(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  return [state = require_state(context, args), id]() -> Reply {
    auto db = lock_db(*state);
    return null_reply(kelbo::restore_task(*db, id));
  };
}

// The roots go along with the path here, while detach_file works from the id and the path alone.
Body attach_file(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  auto path = args.text("path");
  return [state = require_state(context, args), id, path = std::move(path)]() -> Reply {
    auto db = lock_db(*state);
    return task_reply(kelbo::attach_file(*db, state->roots, id, path, unix_now()));
  };
}

Body detach_file(const CommandContext& context, Args& args) {
  const auto id = args.integer("id");
  auto path = args.text("path");
  return [state = require_state(context, args), id, path = std::move(path)]() -> Reply {
    auto db = lock_db(*state);
    return task_reply(kelbo::detach_file(*db, id, path));
  };
}

}  // namespace kelbo::commands
