#pragma once
// Captures the program's log lines during a test, so tests can assert exact lines and targets.

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <vector>

namespace kelbo::testing {

struct LogLine {
  spdlog::level::level_enum level;
  std::string target;
  std::string message;
};

class LogCapture {
 public:
  explicit LogCapture(spdlog::level::level_enum level = spdlog::level::trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  // Messages of one target (all targets when empty), in order.
  std::vector<std::string> messages(const std::string& target = "") const;
  bool contains(const std::string& message) const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace kelbo::testing
