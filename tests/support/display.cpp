/*
 * Finds or starts an X display for GTK and serves the main loop while a test waits. The first call
 * of open_test_display decides for the whole process: it uses DISPLAY when set, else starts Xvfb
 * and puts its number into DISPLAY, which has to happen before gtk_init_check reads it. The
 * server's process id stays in xvfb_pid for the exit handler.
 */
#include "support/display.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/patience.hpp"

extern char** environ;

namespace kelbo::testing {
namespace {

pid_t xvfb_pid = 0;

void stop_xvfb() {
  if (xvfb_pid <= 0) return;
  ::kill(xvfb_pid, SIGTERM);
  ::waitpid(xvfb_pid, nullptr, 0);
}

// Starts Xvfb on a free display number, which it writes to a pipe once it accepts clients.
std::string start_xvfb() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  // The write end has no close-on-exec flag, so Xvfb inherits it under this same number.
  std::string fd_text = std::to_string(pipe_fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = ::posix_spawnp(&xvfb_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    xvfb_pid = 0;
    return {};
  }
  std::atexit(stop_xvfb);

  // A loaded machine may take long to start it: the wait ends when it answers, or at the patience.
  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  char c = 0;
  for (;;) {
    // Worked out anew for each byte, so that the patience bounds the whole wait and not each
    // single read.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    // A read of 0 bytes means that Xvfb ended without finishing its answer. It shows only because
    // the parent has closed its own write end above; otherwise the pipe would stay open until the
    // deadline.
    if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(pipe_fds[0]);
  // "99" and a newline give ":99"; when nothing was read, the empty string tells open_display that
  // the start failed.
  return number.empty() ? std::string() : ":" + number;
}

bool open_display() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::string started = start_xvfb();
    if (started.empty()) return false;
    ::setenv("DISPLAY", started.c_str(), 1);
  }
  return gtk_init_check(nullptr, nullptr);
}

}  // namespace

bool serve_main_loop_until(const std::function<bool()>& holds) {
  return wait_until([&] {
    // FALSE keeps an iteration from blocking; whatever is ready is served before `holds` is asked,
    // so that it sees the effects.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return holds();
  });
}

bool open_test_display() {
  static const bool opened = open_display();
  EXPECT_TRUE(opened) << "no display: DISPLAY is unset and Xvfb could not be started";
  return opened;
}

}  // namespace kelbo::testing
