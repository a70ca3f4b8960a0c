#pragma once
// The GTK clipboard behind the core's FileClipboard: a file list offered in the forms file
// managers, mail programs and text fields each paste.

#include <string>
#include <vector>

#include "clipboard/clipboard.hpp"

namespace kelbo::shell {

// The forms a file list is offered in, so that every kind of program can paste it.
struct ClipboardFormats {
  std::string gnome_copied_files;  // "x-special/gnome-copied-files": "copy", then one URI a line
  std::vector<std::string> uris;   // "text/uri-list"
  std::string text;                // "UTF8_STRING" and the other text targets: one path a line
};

ClipboardFormats clipboard_formats(const std::vector<std::string>& paths);

// The GTK clipboard of the default display. GTK is used on the UI thread only: a call from any
// other thread hands the work to the GTK main loop and waits for it.
FileClipboard& desktop_clipboard();

}  // namespace kelbo::shell
