#pragma once
// One log for the whole program: every target ("kelbo_lib", "kelbo_lib::db", ...) is a named
// logger writing into one shared sink list, so the file sink set up at start (or a test's sink)
// receives the lines of loggers created before and after it.

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kelbo::log {

// The logger of one target, created on first use. The reference stays valid for the process.
spdlog::logger& target(std::string_view name);

struct FileLogConfig {
  std::filesystem::path folder;  // the application's log folder
  std::string file_stem;         // "kelbo", or "kelbo-test" in test mode; ".log" is added
  spdlog::level::level_enum level = spdlog::level::info;
  std::size_t max_size = 5'242'880;
  std::size_t files_kept = 3;  // in all: the current file and the older ones
};

FileLogConfig file_log_config(bool test_mode, const std::filesystem::path& folder);

// Replaces every sink by one rotating file; returns false with the reason when the file
// cannot be opened.
bool start_file_log(const FileLogConfig& config, std::string* error);

// Replaces every sink by the given one at the given level (used by tests).
void use_sink(std::shared_ptr<spdlog::sinks::sink> sink, spdlog::level::level_enum level);

void flush();

}  // namespace kelbo::log
