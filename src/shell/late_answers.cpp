/*
 * Delays the answers of one command by wrapping its responder. from_environment reads the setting
 * and parse checks it; without a usable one command_ stays empty and hold returns the responder
 * untouched. A matching hold takes the current wait and moves next_ on, so the waits follow the
 * order of the calls, not of the answers.
 */
#include "shell/late_answers.hpp"

#include <charconv>
#include <cstdlib>
#include <thread>

#include "log/log.hpp"
#include "util/thread.hpp"

namespace kelbo::shell {
namespace {

constexpr std::chrono::milliseconds kStep{1000};

std::optional<long long> milliseconds(std::string_view text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so "10ms" is refused, as are an empty text, a negative
  // number and one too large.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LateAnswers> LateAnswers::parse(std::string_view setting) {
  const auto colon = setting.find(':');
  // The dash is sought after the colon, so a command name may hold dashes: "my-call:10-20" gives
  // 10 and 20.
  const auto dash = setting.find('-', colon == std::string_view::npos ? 0 : colon);
  if (colon == 0 || colon == std::string_view::npos || dash == std::string_view::npos) return std::nullopt;
  auto shortest = milliseconds(setting.substr(colon + 1, dash - colon - 1));
  auto longest = milliseconds(setting.substr(dash + 1));
  if (!shortest || !longest || *longest < *shortest) return std::nullopt;
  LateAnswers late;
  late.command_ = std::string(setting.substr(0, colon));
  late.shortest_ = late.next_ = std::chrono::milliseconds(*shortest);
  late.longest_ = std::chrono::milliseconds(*longest);
  return late;
}

LateAnswers LateAnswers::from_environment() {
  const char* setting = std::getenv("KELBO_TEST_LATE_ANSWER");
  if (!setting || !std::getenv("KELBO_ROOTS")) return {};
  if (auto late = parse(setting)) return *late;
  log::target("kelbo_lib").warn("test mode: KELBO_TEST_LATE_ANSWER={} is not <command>:<ms>-<ms>; ignored", setting);
  return {};
}

commands::Responder LateAnswers::hold(const std::string& command, commands::Responder respond) {
  if (command_.empty() || command != command_) return respond;
  const std::chrono::milliseconds wait = next_;
  // With 1000-3500 the waits run 1000, 2000, 3000 and then 1000 again, since 4000 is past the
  // longest.
  next_ = next_ + kStep > longest_ ? shortest_ : next_ + kStep;
  log::target("kelbo_lib").debug("test mode: the answer of {} waits {} ms", command, wait.count());
  return [respond = std::move(respond), wait](commands::Answer answer) {
    // The thread gets copies, so respond and answer are still here to answer at once when no
    // thread starts.
    auto started = start_thread("kelbo-late-answer", [respond, answer, wait] {
      std::this_thread::sleep_for(wait);
      respond(answer);
    });
    if (started)
      started->detach();
    else
      respond(std::move(answer));
  };
}

}  // namespace kelbo::shell
