#pragma once
// A small WebDriver client for the program section: starts WebKitWebDriver, opens a session that
// starts the program (test mode allows automation), and runs scripts in its page. Only what the
// bench needs: no elements, no screenshots.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelbo::bench {

class WebDriver {
 public:
  // Starts WebKitWebDriver with `environment` (which the program inherits) and opens a session
  // on `program`. The error says what did not start.
  static std::expected<WebDriver, std::string> start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& environment);
  WebDriver(WebDriver&& other) noexcept;
  WebDriver& operator=(WebDriver&&) = delete;
  ~WebDriver();  // ends the session (which ends the program) and the driver

  // Runs `script` as a function body in the page with `args` as its arguments; answers what it
  // returns.
  std::expected<nlohmann::json, std::string> run(const std::string& script,
                                                 const nlohmann::json& args = nlohmann::json::array());

  // The same for an asynchronous body, which calls its last argument with the answer.
  std::expected<nlohmann::json, std::string> run_async(const std::string& script,
                                                       const nlohmann::json& args = nlohmann::json::array());

  pid_t driver_pid() const { return driver_; }

 private:
  WebDriver(pid_t driver, std::string url) : driver_(driver), url_(std::move(url)) {}
  std::expected<nlohmann::json, std::string> request(const char* method, const std::string& path,
                                                     const nlohmann::json& body, std::chrono::seconds patience);

  pid_t driver_ = 0;
  std::string url_;      // http://127.0.0.1:<port>
  std::string session_;  // empty until the session is open
};

}  // namespace kelbo::bench
