/*
 * Replaces a program's file while the program runs, then checks that a restart by path gets the
 * new one. installed_program turns the /proc link of a process into a path, start_program runs
 * that path and gives a process id, and wait_for collects the process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "shell/relaunch.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

// The status is the raw one from waitpid; 0 means a normal exit with code 0.
int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(Relaunch, ARestartRunsTheProgramNowInstalledNotTheReplacedFile) {
  testing::TempFolder temp;
  const fs::path program = temp / "kelbo";
  fs::copy_file("/usr/bin/sleep", program);
  // Sleeping for 30 seconds keeps the /proc link alive throughout the test.
  auto old_run = shell::start_program(program, {"kelbo", "30"});
  ASSERT_TRUE(old_run) << old_run.error();
  const std::string link = "/proc/" + std::to_string(*old_run) + "/exe";
  EXPECT_EQ(shell::installed_program(link), program.string());

  // The package manager writes the new program beside the old one and renames it over.
  fs::copy_file("/usr/bin/touch", temp / "kelbo.dpkg-new");
  fs::rename(temp / "kelbo.dpkg-new", program);
  // Linux adds this suffix once a running file is replaced, and installed_program has to take it
  // off.
  EXPECT_EQ(fs::read_symlink(link).string(), program.string() + " (deleted)");

  const std::string installed = shell::installed_program(link);
  EXPECT_EQ(installed, program.string());
  // Only `touch` makes this file; `sleep` would reject the path as a duration.
  const fs::path mark = temp / "the new program ran";
  auto new_run = shell::start_program(installed, {"kelbo", mark.string()});
  ASSERT_TRUE(new_run) << new_run.error();
  EXPECT_EQ(wait_for(*new_run), 0);
  EXPECT_TRUE(fs::exists(mark));

  ::kill(*old_run, SIGKILL);
  wait_for(*old_run);
}

TEST(Relaunch, AProgramNotReplacedIsItsOwnFile) {
  EXPECT_EQ(shell::installed_program(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(shell::installed_program("/proc/no-such-process/exe"), "");
  EXPECT_FALSE(shell::start_program("/no/such/program", {"program"}));
}

}  // namespace
}  // namespace kelbo
