#pragma once
// Calls a command of the real table the way the page does and waits for its answer.

#include <chrono>
#include <future>
#include <string>

#include "commands/dispatcher.hpp"
#include "support/patience.hpp"
#include "util/thread_pool.hpp"

namespace kelbo::testing {

inline commands::Answer call_command(const commands::CommandContext& context, const std::string& name,
                                     Json args = Json::object()) {
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto answer = promise->get_future();
  commands::Call call{name, std::move(args), [promise](commands::Answer a) { promise->set_value(std::move(a)); }};
  if (!commands::invoke_handler(commands::command_table(), context, call)) return {false, Json("no such command")};
  if (answer.wait_for(kPatience) != std::future_status::ready) return {false, Json("no answer")};
  return answer.get();
}

}  // namespace kelbo::testing
