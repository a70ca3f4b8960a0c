#pragma once
// Copying files for a message: the files go on the desktop's clipboard as a file list, so they
// paste into a mail, a chat or a file manager. The clipboard sits behind a small interface that
// the shell implements with GTK and hands in, so that tests can watch what is put on it.

#include <expected>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "paths/paths.hpp"

namespace kelbo {

// Success, or why the clipboard refused (for the log; never shown to the user).
using ClipboardResult = std::expected<void, std::string>;

class FileClipboard {
 public:
  virtual ~FileClipboard() = default;
  // Replaces what the clipboard holds by these files (absolute paths, at least one).
  virtual ClipboardResult put_files(const std::vector<std::string>& paths) = 0;
};

// The body of copy_files: every path must lie inside the roots and still be there (a folder counts
// like a file); then the canonical paths, in the order given, go on the clipboard. Nothing is put
// on the clipboard unless every path passed.
Result<void> copy_files(const Roots& roots, const std::vector<std::string>& paths, FileClipboard& clipboard);

}  // namespace kelbo
