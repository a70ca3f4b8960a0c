#include "support/display.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

  std::string number;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  char c = 0;
  while (::poll(&ready, 1, 10'000) > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipe_fds[0]);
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

bool open_test_display() {
  static const bool opened = open_display();
  EXPECT_TRUE(opened) << "no display: DISPLAY is unset and Xvfb could not be started";
  return opened;
}

}  // namespace kelbo::testing
