#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "log/log.hpp"
#include "util/thread.hpp"

namespace kelbo {
namespace {

int destroyed_pipe = -1;

// Stands for what the program's statics are to its threads (the log, tables): destroying it while
// a thread uses it is what made a quit crash.
struct UsedUntilTheEnd {
  std::string text = "in use";
  ~UsedUntilTheEnd() {
    text.clear();
    [[maybe_unused]] auto written = ::write(destroyed_pipe, "destroyed", 9);
  }
};

UsedUntilTheEnd& shared_object() {
  static UsedUntilTheEnd object;
  return object;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(EndProcess, EndsWithTheStatusWhileThreadsWorkAndDestroysNothing) {
  int destroyed[2];
  int output[2];
  ASSERT_EQ(::pipe(destroyed), 0);
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(destroyed[0]);
    ::close(output[0]);
    destroyed_pipe = destroyed[1];
    ::dup2(output[1], STDOUT_FILENO);
    shared_object();
    std::atomic<bool> started{false};
    std::thread([&] {
      for (;;) {
        started = true;
        if (shared_object().text != "in use") std::abort();
        log::target("kelbo_lib").debug("still working");
      }
    }).detach();
    while (!started) std::this_thread::yield();
    std::printf("written before the end");  // no new line: only a flush writes it out
    end_process(7);
  }
  ::close(destroyed[1]);
  ::close(output[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(read_all(destroyed[0]), "");
  EXPECT_EQ(read_all(output[0]), "written before the end");
  ::close(destroyed[0]);
  ::close(output[0]);
}

}  // namespace
}  // namespace kelbo
