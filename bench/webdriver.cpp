/*
 * Drives a program's page over HTTP on the loopback address. start() launches WebKitWebDriver on a
 * free port, polls it until it answers and then opens the session that run() and run_async() post
 * their scripts to. Every exchange goes through request(), which blocks until the reply or the
 * time-out and turns curl, parse and driver errors into the unexpected string. The destructor
 * undoes this in reverse: session first, then process.
 */
#include "webdriver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "programs.hpp"

namespace kelbo::bench {
namespace {

using Json = nlohmann::json;

// A port that was free a moment ago; the driver takes it right after.
int free_port() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // sin_port stays 0 from the initialiser, so bind lets the kernel choose a port and getsockname
  // reads it back. A failure leaves port at 0, which start() takes as no port.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(sock);
  return port;
}

// curl may call this several times for one reply, so it appends. Returning less than size * count
// would make curl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

}  // namespace

std::expected<WebDriver, std::string> WebDriver::start(const std::filesystem::path& program,
                                                       const std::vector<std::string>& environment) {
  const int port = free_port();
  if (port == 0) return std::unexpected("no free port");
  const auto pid = start_silenced({"WebKitWebDriver", fmt::format("--port={}", port)}, environment);
  if (!pid) return std::unexpected("WebKitWebDriver did not start (package webkit2gtk-driver)");

  // From here the object owns the process: a failed return below runs the destructor, which stops
  // the driver.
  WebDriver driver(*pid, fmt::format("http://127.0.0.1:{}", port));
  bool up = false;
  // While the port still refuses connections each try fails at once, so the 100 tries last about
  // 10 seconds; a driver that accepts but stays silent costs up to 2 seconds more per try.
  for (int i = 0; i < 100 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    up = driver.request("GET", "/status", nullptr, std::chrono::seconds(2)).has_value();
  }
  if (!up) return std::unexpected("WebKitWebDriver did not answer");
  const Json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"browserName", "kelbo"},
          {"webkitgtk:browserOptions", {{"binary", program.string()}, {"args", Json::array()}}}}}}}};
  auto session = driver.request("POST", "/session", capabilities, std::chrono::seconds(120));
  if (!session) return std::unexpected("no session: " + session.error());
  // Stored before the time-outs are set, so that a failure there still ends the session in the
  // destructor.
  driver.session_ = session->value("sessionId", "");
  if (driver.session_.empty()) return std::unexpected("no session id in " + session->dump());
  // The driver gives up on a script after 120,000 ms, before the 130 seconds run() and run_async()
  // wait, so a slow script comes back as the driver's own error and not as a curl time-out.
  if (auto set = driver.request("POST", "/session/" + driver.session_ + "/timeouts", {{"script", 120'000}},
                                std::chrono::seconds(10));
      !set)
    return std::unexpected("script time-out: " + set.error());
  return driver;
}

// Zeroing the source's pid keeps its destructor from stopping the driver the new object now owns.
WebDriver::WebDriver(WebDriver&& other) noexcept
    : driver_(std::exchange(other.driver_, 0)), url_(std::move(other.url_)), session_(std::move(other.session_)) {}

WebDriver::~WebDriver() {
  if (!session_.empty()) (void)request("DELETE", "/session/" + session_, nullptr, std::chrono::seconds(30));
  // A pid of 0 must not reach kill, which would signal the bench's own process group. waitpid then
  // reaps the child, blocking until it has exited.
  if (driver_ > 0) {
    kill(driver_, SIGTERM);
    waitpid(driver_, nullptr, 0);
  }
}

std::expected<Json, std::string> WebDriver::run(const std::string& script, const Json& args) {
  return request("POST", "/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}},
                 std::chrono::seconds(130));
}

std::expected<Json, std::string> WebDriver::run_async(const std::string& script, const Json& args) {
  return request("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}},
                 std::chrono::seconds(130));
}

// One call; answers the reply's "value", or the error the driver gave.
std::expected<Json, std::string> WebDriver::request(const char* method, const std::string& path, const Json& body,
                                                    std::chrono::seconds patience) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected("curl did not start");
  std::string url = url_ + path;
  std::string sent = body.is_null() ? std::string() : body.dump();
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (std::string_view(method) != "GET") {
    // curl keeps only a pointer to this body, so `sent` must live until the transfer is done. A
    // null body, as DELETE has, goes out with length 0.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, sent.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(sent.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(patience.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode done = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (done != CURLE_OK) return std::unexpected(fmt::format("{} {}: {}", method, path, curl_easy_strerror(done)));
  Json reply = Json::parse(received, nullptr, false);
  // Only a missing "value" is an error here: a null one, as from a script that returns nothing, is
  // a valid answer.
  if (reply.is_discarded() || !reply.contains("value"))
    return std::unexpected(fmt::format("{} {}: HTTP {} {}", method, path, status, received.substr(0, 200)));
  if (status >= 400)
    return std::unexpected(fmt::format("{} {}: {}", method, path, reply["value"].value("message", reply.dump())));
  return reply["value"];
}

}  // namespace kelbo::bench
