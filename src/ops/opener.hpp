#pragma once
// Handing a file or folder to the desktop: open it with its default program, or show it selected
// in the file manager. Files are never run by Kelbo itself: the desktop picks the program for
// the file's type. The shell implements this with the desktop's services and hands it to the
// commands; tests pass one that records what is opened.

#include <expected>
#include <string>

namespace kelbo {

// Success, or why the desktop refused (for the log; never shown to the user).
using OpenerResult = std::expected<void, std::string>;

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the path with the program the desktop associates with it (a file manager for a folder).
  virtual OpenerResult open_path(const std::string& path) = 0;
  // Shows the item selected in its folder; fails when nothing is at the path.
  virtual OpenerResult show_item(const std::string& path) = 0;
};

}  // namespace kelbo
