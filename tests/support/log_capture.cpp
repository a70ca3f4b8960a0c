/*
 * Keeps log lines in memory for as long as a LogCapture lives. The constructor hands its sink to
 * the program's log, and the queries work on a copy of what the sink has stored.
 */
#include "support/log_capture.hpp"

#include <spdlog/sinks/null_sink.h>

#include "log/log.hpp"

namespace kelbo::testing {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 protected:
  // base_sink calls this with mutex_ already held, so locking it here would deadlock. The
  // message's name and payload are views that may not outlive the call, hence the copies.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                      std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
};

LogCapture::LogCapture(spdlog::level::level_enum level) : sink_(std::make_shared<Sink>()) {
  log::use_sink(sink_, level);
}

LogCapture::~LogCapture() {
  // Puts in a null sink, not the one in use before the constructor, so an outer capture isn't
  // restored when an inner one ends.
  log::use_sink(std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::trace);
}

std::vector<LogLine> LogCapture::lines() const { return sink_->lines(); }

std::vector<std::string> LogCapture::messages(const std::string& target) const {
  std::vector<std::string> out;
  for (auto& line : sink_->lines())
    if (target.empty() || line.target == target) out.push_back(line.message);
  return out;
}

bool LogCapture::contains(const std::string& message) const {
  for (auto& line : sink_->lines())
    if (line.message == message) return true;
  return false;
}

void LogCapture::clear() { sink_->clear(); }

}  // namespace kelbo::testing
