#pragma once
// The native boxes: the start-failure message and the file and folder pickers.

#include <functional>
#include <string>
#include <vector>

namespace kelbo::shell {

class MainWindow;

// The blocking box that says the program cannot start; shows nothing in test mode.
void show_start_failure(bool test_mode);

// A blocking box with `text` before the program has started (the display is opened for it), and
// the text on standard error for a launch from a terminal; the box is left out in test mode.
void show_start_message(const char* text, bool test_mode);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; matched without regard to case
};

struct OpenDialogOptions {
  bool directory = false;  // pick folders instead of files
  bool multiple = false;
  std::string title;
  std::vector<FileFilter> filters;
};

// Opens the native picker over the window and returns at once; `done` gets the chosen paths
// (none when cancelled) and whether several could be chosen.
void open_dialog(MainWindow& window, const OpenDialogOptions& options,
                 std::function<void(std::vector<std::string> chosen, bool multiple)> done);

// A glob that matches "*.<extension>" in any case ("*.[pP][dD][fF]").
std::string extension_pattern(const std::string& extension);

}  // namespace kelbo::shell
