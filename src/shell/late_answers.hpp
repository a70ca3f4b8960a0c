#pragma once
// Test mode only: answers of one command held back, so that a test can watch the program take
// answers that come long after their calls, as a command waiting on a stalled server gives them.
// KELBO_TEST_LATE_ANSWER="<command>:<shortest ms>-<longest ms>": the first call of that command
// is answered after the shortest wait, each later one a second longer, starting over past the
// longest. The command itself runs as usual; only its answer waits, on a thread of its own.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace kelbo::shell {

class LateAnswers {
 public:
  // Nothing is held back outside test mode or without a well-formed setting.
  static LateAnswers from_environment();
  static std::optional<LateAnswers> parse(std::string_view setting);

  // The responder for a call of `command`: `respond` itself, or one that answers after the wait.
  commands::Responder hold(const std::string& command, commands::Responder respond);

 private:
  std::string command_;
  std::chrono::milliseconds shortest_{0};
  std::chrono::milliseconds longest_{0};
  std::chrono::milliseconds next_{0};
};

}  // namespace kelbo::shell
