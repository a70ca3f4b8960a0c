// kelbo-extract: Kelbo's document reader process. Kelbo starts it with a socket as fd 3 and asks
// it for the text of Office and PDF files, one at a time, so that a reader that crashes or hangs
// on a malformed file takes down only this process. It ends when Kelbo closes the socket.

#include <poppler-global.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <mutex>

#include "extract/documents.hpp"
#include "extract/reader_protocol.hpp"
#include "log/log.hpp"

#ifdef KELBO_READER_TEST_HOOKS
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <vector>
#endif

namespace {

// Keeps the readers' log lines until they travel back with the reply.
class ForwardingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<kelbo::ForwardedLogLine> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<kelbo::ForwardedLogLine> lines_;
};

bool is_socket(int fd) {
  struct stat facts {};
  return ::fstat(fd, &facts) == 0 && S_ISSOCK(facts.st_mode);
}

#ifdef KELBO_READER_TEST_HOOKS
// Only in the build the tests use: a document whose first line names a misbehaviour makes the
// reader show it, so the tests can see the program survive it.
void run_test_hook(const std::string& path) {
  std::ifstream in(path);
  std::string first_line;
  std::getline(in, first_line);
  if (first_line == "%kelbo-test-hook: hang") {
    for (;;) ::pause();
  }
  if (first_line == "%kelbo-test-hook: crash") ::raise(SIGSEGV);
  if (first_line == "%kelbo-test-hook: hog") {
    // Asks for 4 GiB, touching every page; the memory limit must stop this long before the end.
    std::vector<std::vector<char>> blocks;
    for (int i = 0; i < 64; ++i) blocks.emplace_back(64u << 20, 'x');
  }
}
#endif

}  // namespace

int main() {
  using namespace kelbo;
  if (!is_socket(READER_SOCKET_FD)) {
    std::fputs("kelbo-extract reads documents for Kelbo; Kelbo starts it when it needs it.\n", stderr);
    return 2;
  }
  // poppler reports every oddity of a broken file on stderr; the outcome alone matters here.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  auto sink = std::make_shared<ForwardingSink>();
  log::use_sink(sink, spdlog::level::debug);

  const auto forever = std::chrono::steady_clock::time_point::max();
  if (!send_frame(READER_SOCKET_FD, READER_HELLO)) return 0;
  for (;;) {
    auto frame = receive_frame(READER_SOCKET_FD, forever);
    if (frame.status != FrameStatus::Received) return 0;  // Kelbo has gone
    auto request = decode_request(frame.body);
    if (!request) return 1;
#ifdef KELBO_READER_TEST_HOOKS
    run_test_hook(request->path);
#endif
    ReaderReply reply;
    reply.text = document_text(request->path, request->ext);
    reply.log_lines = sink->take();
    if (!send_frame(READER_SOCKET_FD, encode_reply(reply))) return 0;
  }
}
