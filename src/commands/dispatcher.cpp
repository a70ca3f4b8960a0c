#include "commands/dispatcher.hpp"

#include <exception>

#include <fmt/format.h>

#include "commands/app_commands.hpp"
#include "commands/browser_commands.hpp"
#include "commands/file_commands.hpp"
#include "commands/filing_commands.hpp"
#include "commands/ops_commands.hpp"
#include "commands/search_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/template_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/task_commands.hpp"
#include "error/messages.hpp"
#include "log/log.hpp"
#include "util/thread_pool.hpp"

namespace kelbo::commands {
namespace {

// One row per command; a later subsystem adds its rows (and its <subsystem>_commands.cpp) here.
constexpr Command kCommands[] = {
    {"get_app_info", Runs::Blocking, get_app_info},
    {"get_settings", Runs::Blocking, get_settings},
    {"set_settings", Runs::Blocking, set_settings},
    {"restart_app", Runs::Unanswered, restart_app},
    {"index_status", Runs::Immediate, index_status},
    {"renderer_log", Runs::Immediate, renderer_log},
    {"default_subject_rules", Runs::Immediate, default_subject_rules},
    {"copy_files", Runs::Blocking, copy_files},
    {"open_path", Runs::Blocking, open_path},
    {"reveal_path", Runs::Blocking, reveal_path},
    {"open_school_files", Runs::Blocking, open_school_files},
    {"find", Runs::Blocking, find},
    {"set_pinned", Runs::Blocking, set_pinned},
    {"forget_pin", Runs::Blocking, forget_pin},
    {"preview", Runs::Blocking, preview},
    {"recycle_files", Runs::Blocking, recycle_files},
    {"list_activity", Runs::Blocking, list_activity},
    {"sorted_tree", Runs::Blocking, sorted_tree},
    {"cleanup_report", Runs::Blocking, cleanup_report},
    {"add_folder", Runs::Blocking, add_folder},
    {"remove_folder", Runs::Blocking, remove_folder},
    {"list_templates", Runs::Blocking, list_templates},
    {"add_template", Runs::Blocking, add_template},
    {"remove_template", Runs::Blocking, remove_template},
    {"use_template", Runs::Blocking, use_template},
    {"browser_check", Runs::Blocking, browser_check},
    {"check_update", Runs::Network, check_update},
    {"install_update", Runs::Network, install_update},
    {"move_files", Runs::Change, move_files},
    {"move_each", Runs::Change, move_each},
    {"rename_file", Runs::Blocking, rename_file},
    {"create_folder", Runs::Blocking, create_folder},
    {"list_destinations", Runs::Blocking, list_destinations},
    {"undo", Runs::Change, undo},
    {"undo_batch", Runs::Change, undo_batch},
    {"organize_plan", Runs::Blocking, organize_plan},
    {"organize_run", Runs::Change, organize_run},
    {"list_tasks", Runs::Blocking, list_tasks},
    {"add_task", Runs::Blocking, add_task},
    {"update_task", Runs::Blocking, update_task},
    {"complete_task", Runs::Blocking, complete_task},
    {"reopen_task", Runs::Blocking, reopen_task},
    {"delete_task", Runs::Blocking, delete_task},
    {"restore_task", Runs::Blocking, restore_task},
    {"attach_file", Runs::Blocking, attach_file},
    {"detach_file", Runs::Blocking, detach_file},
};

// Runs a blocking body; an exception that escapes it is the body not finishing.
Reply run_body(std::string_view command, const Body& body) {
  std::string failure;
  try {
    return body.run();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an exception that is not a std::exception";
  }
  log::target("kelbo_lib::commands").warn("{}: the task did not finish ({})", command, failure);
  return fail(ErrorCode::Io, messages::kTaskDidNotFinish);
}

Answer answer_of(std::string_view command, Reply reply) {
  reply = log_command_failure(command, std::move(reply));
  if (!reply) return Answer::failure(reply.error());
  return Answer::reply(std::move(*reply));
}

// A job for a pool: runs the body and answers the call with its outcome.
std::function<void()> run_and_answer(std::string_view name, Body body, Responder respond) {
  return [name, body = std::move(body), respond = std::move(respond)] { respond(answer_of(name, run_body(name, body))); };
}

// Whether the call copies files to another drive. A check that throws counts as no copy: the
// body, which meets the same trouble, then answers the call.
bool copies_to_another_drive(const Body& body) {
  if (!body.copies) return false;
  try {
    return body.copies();
  } catch (...) {
    return false;
  }
}

}  // namespace

Answer Answer::failure(const AppError& error) { return {false, write_error_reply(error)}; }

Json Answer::envelope() const {
  Json envelope;
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = value;
  return envelope;
}

std::shared_ptr<AppState> require_state(const CommandContext& context, Args& args) {
  if (!context.state) args.refuse_call(fmt::format("Command {} needs the shared state, which is not ready", args.command()));
  return context.state;
}

std::span<const Command> command_table() { return kCommands; }

bool invoke_handler(std::span<const Command> table, const CommandContext& context, Call& call) {
  const Command* command = nullptr;
  for (auto& row : table)
    if (row.name == call.name) command = &row;
  if (!command) return false;

  Args args(command->name, call.args);
  Body body = command->entry(context, args);
  if (args.refusal()) {
    call.respond(Answer::refusal(*args.refusal()));
    return true;
  }
  switch (command->runs) {
    case Runs::Immediate:
      call.respond(answer_of(command->name, run_body(command->name, body)));
      break;
    case Runs::Unanswered:
      // The call stays open on purpose: the process is replaced before it could be answered.
      new Responder(std::move(call.respond));
      run_body(command->name, body);
      break;
    case Runs::Blocking:
    case Runs::Network: {
      ThreadPool* own = command->runs == Runs::Network ? context.network_pool : nullptr;
      (own ? *own : *context.pool).submit(run_and_answer(command->name, std::move(body), std::move(call.respond)));
      break;
    }
    case Runs::Change:
      // A copy to another drive can take minutes: it waits for the copies before it, so that a
      // rename, a move within one drive or an undo never waits behind it.
      context.pool->submit([name = command->name, body = std::move(body), respond = std::move(call.respond),
                            copies = context.copy_pool]() mutable {
        const bool copying = copies && copies_to_another_drive(body);
        auto job = run_and_answer(name, std::move(body), std::move(respond));
        if (copying) copies->submit(std::move(job));
        else job();
      });
      break;
  }
  return true;
}

}  // namespace kelbo::commands
