/*
 * Answers one connection at a time on a background thread that the constructor starts and the
 * destructor joins. For each connection it reads up to the blank line after the headers, records
 * the request, looks up the path, sends the reply and closes. The answer table and the request
 * list are shared with the test's thread under one mutex, while an atomic flag tells the loops to
 * end.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <stdexcept>

#include <fmt/format.h>

namespace kelbo::testing {
namespace {

// Compares names without regard to case, and only after a line break, so the request line is not
// taken for a header. A missing header and an empty one both give an empty string.
std::string header_value(const std::string& head, const std::string& name) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (strncasecmp(head.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
      std::size_t start = head.find_first_not_of(' ', at + name.size() + 1);
      return head.substr(start, head.find("\r\n", start) - start);
    }
  }
  return {};
}

}  // namespace

void HttpServer::pause(std::chrono::milliseconds length) const {
  const auto end = std::chrono::steady_clock::now() + length;
  while (!stopping_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one; getsockname then writes it into
  // `address`.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("the test HTTP server could not listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

HttpServer::~HttpServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

std::string HttpServer::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

void HttpServer::serve(const std::string& path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

std::vector<HttpServer::Request> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpServer::run() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The wait ends after 50 ms so that `stopping_` is checked even when no client comes; a
    // blocking accept would hold up the destructor's join.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::string path;
    if (auto space = head.find(' '); space != std::string::npos)
      path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    Response response{404, "not here"};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({path, header_value(head, "Accept")});
      if (auto found = responses_.find(path); found != responses_.end()) response = found->second;
    }
    std::string reply = fmt::format("HTTP/1.1 {} X\r\n", response.status);
    if (response.announce_length) reply += fmt::format("Content-Length: {}\r\n", response.body.size());
    reply += "Connection: close\r\n\r\n";
    const std::size_t head_size = reply.size();
    reply += response.body;
    const std::size_t piece = response.piece ? response.piece : reply.size();
    for (std::size_t sent = 0; sent < reply.size() && !stopping_;) {
      // The head goes out first, then the body in pieces: with a 60-byte head, a 10-byte body and
      // a piece of 4, `end` is 60, 64, 68 and 70 if each send takes everything.
      const std::size_t end = sent < head_size ? head_size : std::min(reply.size(), sent + piece);
      ssize_t n = ::send(client, reply.data() + sent, end - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
      if (sent > head_size && response.pause.count() > 0) pause(response.pause);
    }
    ::close(client);
  }
}

}  // namespace kelbo::testing
