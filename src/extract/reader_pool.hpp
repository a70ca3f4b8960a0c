#pragma once
// The Office and PDF readers run in child processes (the kelbo-extract program beside kelbo): a
// malformed file can crash or hang a C++ reader, and the program must outlive it. Each child has
// a memory limit, each document a time limit; a child that dies, breaks the exchange or runs out
// of time is killed and the document counts as one its reader crashed on. Children are kept and
// reused, because starting one costs far more than most documents (see bench/), and end once no
// document came for a while: a program that stays in the tray all day keeps no idle reader.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelbo {

struct ReaderLimits {
  std::filesystem::path program;                 // the kelbo-extract executable
  std::chrono::milliseconds time_limit{20'000};  // per document, from the request to the reply
  std::uint64_t memory_limit = 1ull << 30;       // address space of one child, in bytes
  // A child is replaced after this many documents, so a reader that leaks cannot grow without
  // end; 1 starts a child per document.
  unsigned documents_per_child = 500;
  // Children kept waiting for the next document: as many as the start-up scan reads side by side,
  // so that none is started afresh for each of its documents.
  std::size_t idle_children = 4;
  std::chrono::milliseconds idle_time{60'000};  // how long a child waits for one before it ends
};

enum class ReaderStatus {
  Text,         // the document's text
  Nothing,      // the document holds no text the readers take, or could not be read
  Crashed,      // the child died, broke the exchange or ran out of time on this document
  Unavailable,  // no child could be started
};

struct ReaderOutcome {
  ReaderStatus status;
  std::string text;  // for Text only
};

class ReaderPool {
 public:
  explicit ReaderPool(ReaderLimits limits);
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // Reads one document (an extension document_text knows) in a child. Safe from any thread;
  // callers at the same time get children of their own. The readers' log lines are written
  // into this process's log.
  ReaderOutcome read(const std::filesystem::path& path, std::string_view ext);

  const ReaderLimits& limits() const { return limits_; }

  class Child;

 private:
  std::unique_ptr<Child> take_child();
  void give_back(std::unique_ptr<Child> child);
  // The body of the thread that ends children idle for longer than the limit.
  void end_idle_children();

  ReaderLimits limits_;
  std::mutex mutex_;
  std::condition_variable idle_changed_;
  std::vector<std::unique_ptr<Child>> idle_;
  bool start_failure_logged_ = false;
  bool closing_ = false;
  std::thread idle_watch_;  // started with the first idle child
};

// The reader program installed beside the running program.
std::filesystem::path reader_program_beside_self();

// The pool that extract_text uses: kelbo-extract beside the program, default limits. It lives
// until the process ends; its children end when they see the process gone.
ReaderPool& default_reader_pool();

}  // namespace kelbo
