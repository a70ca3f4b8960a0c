#include "commands/dispatcher.hpp"

#include <exception>

#include "commands/app_commands.hpp"
#include "error/messages.hpp"
#include "log/log.hpp"
#include "util/thread_pool.hpp"

namespace kelbo::commands {
namespace {

constexpr Command kCommands[] = {
    {"restart_app", Runs::Unanswered, restart_app},
    {"renderer_log", Runs::Immediate, renderer_log},
};

// Runs a blocking body; an exception that escapes it is the body not finishing.
Reply run_body(std::string_view command, const Body& body) {
  std::string failure;
  try {
    return body();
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

}  // namespace

Answer Answer::failure(const AppError& error) { return {false, write_error_reply(error)}; }

Json Answer::envelope() const {
  Json envelope;
  envelope["ok"] = ok;
  envelope[ok ? "value" : "error"] = value;
  return envelope;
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
      context.pool->submit([name = command->name, body = std::move(body), respond = std::move(call.respond)] {
        respond(answer_of(name, run_body(name, body)));
      });
      break;
  }
  return true;
}

}  // namespace kelbo::commands
