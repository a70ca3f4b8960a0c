/*
 * Gives each test its own folder under KELBO_TEST_TMP and removes it afterwards, with helpers for
 * files and extended attributes. The path joins test name, process id and a serial number, so
 * parallel processes and several folders in one test stay apart.
 */
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace kelbo::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  static std::atomic<int> serial = 0;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "no-test";
  // Parameterized tests have slashes in their names, which would nest folders:
  // "Sizes/FooTest.Reads/0" becomes "Sizes_FooTest.Reads_0".
  for (char& c : name)
    if (c == '/') c = '_';
  path_ = fs::path(KELBO_TEST_TMP) / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  // Process ids are reused, so a run that was killed may have left a folder of this name.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // Errors go here because a destructor must not throw. Each folder gets its permissions before
  // the iterator steps into it; symlinks are passed over, as the change would reach their target.
  std::error_code ignored;
  // Tests may leave folders without permissions behind; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::write(std::string_view relative, std::string_view text) const {
  auto file = path_ / relative;
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

bool user_xattrs_supported(const fs::path& folder) {
  auto probe = folder / ".xattr-probe";
  std::ofstream(probe) << "probe";
  // Support depends on the file system, so it is tried on a real file.
  bool supported = ::setxattr(probe.c_str(), "user.kelbo.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return supported;
}

void set_xattr(const fs::path& file, const std::string& name, std::string_view value) {
  ASSERT_EQ(::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
      << name << " on " << file << ": " << std::strerror(errno);
}

}  // namespace kelbo::testing
