/*
 * Sends messages from the page to the log through the real command table and checks what is
 * written and what is answered. Each call goes through call_now with an empty context, so the
 * command is shown to need no state and no pool. A LogCapture must be alive before the call, since
 * the tests read the written lines from it.
 */
#include <gtest/gtest.h>

#include "commands/app_commands.hpp"
#include "commands/dispatcher.hpp"
#include "support/log_capture.hpp"

namespace kelbo {
namespace {

using commands::Answer;

// The answer starts as a failure, so a handler that never replies cannot pass for a good one. The
// callback writes to a local variable by reference, which works only because the reply arrives
// before invoke_handler returns.
Answer call_now(const std::string& name, Json args) {
  Answer answer{false, Json("unanswered")};
  commands::Call call{name, std::move(args), [&](Answer a) { answer = std::move(a); }};
  EXPECT_TRUE(commands::invoke_handler(commands::command_table(), commands::CommandContext{}, call));
  return answer;
}

TEST(RendererLog, LevelAndLineBreaks) {
  struct Case {
    std::string level;
    std::string message;
    spdlog::level::level_enum logged_at;
    std::string line;
  };
  // Level names are matched exactly: "ERROR", "debug" and an empty level all end up as info. Each
  // line break character becomes one space, so "\r\n" turns into two. The last case shows that a
  // long message is not cut and that braces in it are not taken for a format string.
  const Case cases[] = {
      {"warn", "first\nsecond", spdlog::level::warn, "renderer: first second"},
      {"error", "a\r\nb", spdlog::level::err, "renderer: a  b"},
      {"ERROR", "shouted", spdlog::level::info, "renderer: shouted"},
      {"info", "plain", spdlog::level::info, "renderer: plain"},
      {"debug", "not lower than info", spdlog::level::info, "renderer: not lower than info"},
      {"", "\rx\r", spdlog::level::info, "renderer:  x "},
      {"warn", std::string(20000, 'y') + "{}", spdlog::level::warn, "renderer: " + std::string(20000, 'y') + "{}"},
  };
  for (auto& c : cases) {
    testing::LogCapture log;
    Answer answer = call_now("renderer_log", {{"level", c.level}, {"message", c.message}});
    EXPECT_EQ(answer.envelope().dump(), R"({"ok":true,"value":null})");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.level;
    EXPECT_EQ(lines[0].target, "kelbo_lib::commands");
    EXPECT_EQ(lines[0].level, c.logged_at) << c.level;
    EXPECT_EQ(lines[0].message, c.line);
  }
}

// A message the filter drops still counts as delivered, so the page gets a normal answer.
TEST(RendererLog, HeldBackBelowTheLevelFilter) {
  testing::LogCapture log(spdlog::level::warn);
  EXPECT_TRUE(call_now("renderer_log", {{"level", "info"}, {"message", "quiet"}}).ok);
  EXPECT_TRUE(log.lines().empty());
}

TEST(RendererLog, WithoutAMessageNothingIsWritten) {
  testing::LogCapture log;
  // In turn: no message, a message that is a number, and no level. Both arguments are required,
  // and a refused call must not leave a line behind.
  for (const Json& args : {Json{{"level", "warn"}}, Json{{"level", "warn"}, {"message", 5}}, Json{{"message", "x"}}}) {
    Answer answer = call_now("renderer_log", args);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.value.is_string());
  }
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace kelbo
