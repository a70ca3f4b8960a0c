#pragma once
// A fresh folder for one test on a real file system (under the build folder, never tmpfs),
// removed again when the test ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace kelbo::testing {

class TempFolder {
 public:
  // A new, empty folder named after the running test.
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (and its folders) at the relative path with the given text.
  std::filesystem::path write(std::string_view relative, std::string_view text = "x") const;

 private:
  std::filesystem::path path_;
};

// True when files in `folder` can carry user extended attributes (tests that need them skip otherwise).
bool user_xattrs_supported(const std::filesystem::path& folder);

// Sets a user extended attribute; fails the calling test when it cannot.
void set_xattr(const std::filesystem::path& file, const std::string& name, std::string_view value);

}  // namespace kelbo::testing
