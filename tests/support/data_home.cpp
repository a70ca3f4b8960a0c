/*
 * Registers a gtest environment that points XDG_DATA_HOME at a folder named after the process id
 * and deletes it at the end. empty_test_trash gets its path through the check in test_data_home,
 * so when GLib uses another folder the process aborts before anything is deleted.
 */
#include "support/data_home.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelbo::testing {
namespace {

namespace fs = std::filesystem;

fs::path data_home_folder() { return fs::path(KELBO_TEST_TMP) / ("data-home-" + std::to_string(::getpid())); }

class DataHome : public ::testing::Environment {
 public:
  void SetUp() override {
    fs::create_directories(data_home_folder());
    ::setenv("XDG_DATA_HOME", data_home_folder().c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(data_home_folder(), ignored);
  }
};

// Runs during static initialisation, so the environment is known before the tests start; gtest
// takes ownership of it and deletes it.
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new DataHome);

}  // namespace

fs::path test_data_home() {
  auto folder = data_home_folder();
  if (fs::path(g_get_user_data_dir()) != folder) {
    // Going on would send test files to the real user's trash.
    std::fprintf(stderr, "GLib read XDG_DATA_HOME (%s) before the tests started\n", g_get_user_data_dir());
    std::abort();
  }
  return folder;
}

fs::path empty_test_trash() {
  auto trash = test_data_home() / "Trash";
  fs::remove_all(trash);
  return trash;
}

}  // namespace kelbo::testing
