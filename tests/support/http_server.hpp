#pragma once
// A small HTTP server on 127.0.0.1 for one test: answers GET requests from a table of paths,
// one connection at a time, and keeps the requests it saw. A body can be sent in pieces with
// pauses between them (a slow or a stalled line), and without its length.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelbo::testing {

class HttpServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    bool announce_length = true;  // false: no Content-Length, the body ends with the connection
    std::size_t piece = 0;        // sent in pieces of this many bytes (0: at once) ...
    std::chrono::milliseconds pause{0};  // ... with this pause after each
  };
  struct Request {
    std::string path;
    std::string accept;  // the Accept header, as sent
  };

  HttpServer();  // listening on a free port
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "http://127.0.0.1:<port><path>".
  std::string url(const std::string& path) const;
  // What a path answers; any other path answers 404.
  void serve(const std::string& path, Response response);
  std::vector<Request> requests() const;

 private:
  void run();
  void pause(std::chrono::milliseconds length) const;  // cut short when the server stops

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Response> responses_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace kelbo::testing
