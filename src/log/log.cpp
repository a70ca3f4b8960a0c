/*
 * Gives the program its named loggers, all of them writing through one shared distributing sink.
 * Replacing what lies behind that sink redirects existing and future loggers together. The
 * registry's mutex guards the logger map and the current level, which target() gives to a new
 * logger and use_sink() changes for all of them.
 */
#include "log/log.hpp"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <map>
#include <mutex>

namespace kelbo::log {
namespace {

struct Registry {
  std::mutex mutex;
  // Each logger holds this same object, so only its inner sinks are ever swapped, never the
  // pointer.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
  static Registry* instance = new Registry();  // never destroyed: threads may log during exit
  return *instance;
}

// Call with the registry's mutex held, because it walks the map that target() may extend.
void set_level(Registry& reg, spdlog::level::level_enum level) {
  reg.sinks->set_level(level);
  for (auto& [name, logger] : reg.loggers) logger->set_level(level);
}

spdlog::level::level_enum g_level = spdlog::level::info;

}  // namespace

spdlog::logger& target(std::string_view name) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto found = reg.loggers.find(name);
  if (found != reg.loggers.end()) return *found->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(name), reg.sinks);
  logger->set_level(g_level);
  // Every line reaches the file at once: the log must survive a crash, and tests read it live.
  logger->flush_on(spdlog::level::trace);
  return *reg.loggers.emplace(std::string(name), logger).first->second;
}

FileLogConfig file_log_config(bool test_mode, const std::filesystem::path& folder) {
  FileLogConfig config;
  config.folder = folder;
  config.file_stem = test_mode ? "kelbo-test" : "kelbo";
  config.level = test_mode ? spdlog::level::debug : spdlog::level::info;
  return config;
}

bool start_file_log(const FileLogConfig& config, std::string* error) {
  try {
    std::filesystem::create_directories(config.folder);
    // spdlog's count leaves the current file out: "kelbo.log" plus that many older ones.
    const std::size_t older = config.files_kept > 1 ? config.files_kept - 1 : 0;
    // With files_kept at 3, older is 2. A file that cannot be opened throws here, before
    // use_sink(), so the earlier sinks stay in place.
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (config.folder / (config.file_stem + ".log")).string(), config.max_size, older);
    use_sink(file, config.level);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

void use_sink(std::shared_ptr<spdlog::sinks::sink> sink, spdlog::level::level_enum level) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  sink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
  reg.sinks->set_sinks({std::move(sink)});
  // Kept for loggers created later; set_level() reaches only those already in the map.
  g_level = level;
  set_level(reg, level);
}

void flush() {
  auto& reg = registry();
  reg.sinks->flush();
}

}  // namespace kelbo::log
