/*
 * Checks the reader of {command, args} calls right at its size and depth limits and one step past
 * them, then the setting that holds answers back. The builders below make calls of an exact
 * nesting or byte count, so the tests follow the two limit constants. Refusals are compared by
 * their full text, so a reworded message fails here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/bridge_call.hpp"
#include "shell/late_answers.hpp"

namespace kelbo {
namespace {

using shell::kMaxCallBytes;
using shell::kMaxCallDepth;

std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The args are pasted in as they are, so they must already be valid JSON; the object around them
// adds one level to their own nesting.
std::string call_with_args(const std::string& args) { return R"({"command":"find","args":)" + args + "}"; }

// A find call of exactly `size` bytes.
std::string call_of_size(std::size_t size) {
  // The frame is the same call with an empty query, 38 bytes, and each x adds one byte. The size
  // must be at least that, as the subtraction is unsigned.
  const std::string frame = call_with_args(R"({"query":""})");
  return call_with_args(R"({"query":")" + std::string(size - frame.size(), 'x') + R"("})");
}

TEST(BridgeCall, NestingIsCountedOutsideStringsOnly) {
  // Brackets in a string do not count, and an escaped quote does not end the string. Closing
  // brackets with nothing open do not take the count below zero, so the last case still gives 1.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"12", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}],"c":{}})", 4},
      {R"({"a":"[[[[{{{{"})", 1},
      {R"({"a":"\"[[[[","b":"\\"})", 1},
      {R"(["\\\"[[[["])", 1},
      {"]]]][", 1},
  };
  for (auto& [text, depth] : cases) EXPECT_EQ(shell::json_nesting(text, 100), depth) << text;
  EXPECT_EQ(shell::json_nesting(nested(80'000), kMaxCallDepth), kMaxCallDepth + 1) << "stops past the limit";
}

TEST(BridgeCall, ACallUpToTheLimitsIsRead) {
  // The call object itself is the first level.
  auto deepest = shell::read_bridge_call(call_with_args(nested(kMaxCallDepth - 1)));
  ASSERT_TRUE(deepest) << deepest.error();
  EXPECT_EQ(deepest->command, "find");

  const std::string largest = call_of_size(kMaxCallBytes);
  ASSERT_EQ(largest.size(), kMaxCallBytes);
  auto read = shell::read_bridge_call(largest);
  ASSERT_TRUE(read) << read.error();
  EXPECT_GT(read->args["query"].get_ref<const std::string&>().size(), kMaxCallBytes - 100);

  auto bare = shell::read_bridge_call(R"({"command":"index_status"})");
  ASSERT_TRUE(bare);
  // A call without args reads as one with an empty object, not null.
  EXPECT_EQ(bare->args, Json::object());
}

TEST(BridgeCall, ACallPastTheLimitsOrOfAnotherShapeIsRefused) {
  // The first case is one level too deep: 32 levels of args and the call object make 33.
  const std::pair<std::string, std::string> cases[] = {
      {call_with_args(nested(kMaxCallDepth)), "a call nested deeper than 32 levels"},
      {call_with_args(nested(80'000)), "a call nested deeper than 32 levels"},
      {call_of_size(kMaxCallBytes + 1), "a call of 4194305 bytes (at most 4194304)"},
      {call_of_size(64 * 1024 * 1024), "a call of 67108864 bytes (at most 4194304)"},
      {"not json", "a call that is not {command, args}"},
      {R"({"args":{}})", "a call that is not {command, args}"},
      {R"({"command":7})", "a call that is not {command, args}"},
      {R"(["find"])", "a call that is not {command, args}"},
  };
  for (auto& [text, why] : cases) {
    auto read = shell::read_bridge_call(text);
    ASSERT_FALSE(read) << text.substr(0, 80);
    EXPECT_EQ(read.error(), why);
  }
}

TEST(LateAnswers, OnlyAWellFormedSettingHoldsAnswersBack) {
  for (const char* bad : {"", "get_settings", "get_settings:20000", ":1-2", "get_settings:2-1", "get_settings:a-2",
                          "get_settings:-1-2", "get_settings:1-2x"})
    EXPECT_FALSE(shell::LateAnswers::parse(bad)) << bad;
  auto late = shell::LateAnswers::parse("get_settings:20000-21500");
  ASSERT_TRUE(late);
  // The answer must come before plain() returns, as nothing here waits for it.
  bool answered = false;
  auto plain = late->hold("find", [&](commands::Answer) { answered = true; });
  plain(commands::Answer::reply(nullptr));
  EXPECT_TRUE(answered) << "other commands answer at once";
}

}  // namespace
}  // namespace kelbo
