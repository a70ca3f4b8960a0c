#pragma once
// The platform folder holds the Linux facts the program needs and no window: known folders, mounts,
// extended attributes, the Trash and the start-at-login entry.
//
// The user's known folders as the desktop names them: the home folder and the XDG user
// directories (Desktop, Documents, Downloads, Pictures, Videos, Music).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelbo {

// Each folder as the system gives it, or absent when it gives none. Nothing is checked on disk.
struct KnownFolders {
  std::optional<std::string> home;
  std::optional<std::string> desktop;
  std::optional<std::string> documents;
  std::optional<std::string> downloads;
  std::optional<std::string> pictures;
  std::optional<std::string> videos;
  std::optional<std::string> music;
};

// Without "user-dirs.dirs" (or where it leaves a folder out) XDG names no folder, yet the file
// manager still shows ~/Downloads and the like: a folder the system leaves unnamed is taken from
// the home folder under its usual English name, when that folder exists.
KnownFolders with_conventional_folders(KnownFolders known);

// Reads $HOME and the XDG user directories ("user-dirs.dirs") afresh, then the usual names.
KnownFolders system_known_folders();

// The folders that test mode's KELBO_ROOTS names ("<desktop>;<documents>;<downloads>", more may
// follow), each trimmed of blanks, empty pieces left out. The roots of a test run come from them,
// and so do the drives whose Trash it reads.
std::vector<std::string> test_root_folders(std::string_view kelbo_roots);

}  // namespace kelbo
