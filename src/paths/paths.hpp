#pragma once
// The root folders Kelbo works in and the rules every path from the page goes through: made
// absolute and canonical, compared, and required to lie inside a root.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "platform/known_folders.hpp"

namespace kelbo {

inline constexpr const char* kSchoolFilesName = "School Files";
inline constexpr const char* kOneDriveName = "OneDrive";

// Built once at start, then read-only. Paths are held as found, not canonical; a root removed
// after the start stays here and root_folders skips it while it is missing.
struct Roots {
  std::optional<std::string> desktop;
  std::optional<std::string> documents;  // School Files lies under it
  std::optional<std::string> downloads;
  std::optional<std::string> onedrive;
  std::vector<std::string> media;  // Pictures, Videos, Music that were kept, in that order
  std::vector<std::string> extra;  // the folders added in Settings, in their stored order
};

// From the system's known folders and KELBO_ROOTS, with the settings' added and excluded
// folders. Never fails: a folder the system does not name is absent.
Roots build_roots(const std::vector<std::string>& extra_folders, const std::vector<std::string>& excluded_folders);

// The same from given known folders and the value of KELBO_ROOTS (absent when unset or not
// UTF-8).
Roots build_roots(const KnownFolders& known, const std::optional<std::string>& kelbo_roots,
                  const std::vector<std::string>& extra_folders, const std::vector<std::string>& excluded_folders);

// Every root as stored, whether it exists or not, in the order desktop, documents, downloads,
// onedrive, media, extra.
std::vector<std::string> stored_root_folders(const Roots& roots);

// What one stored root is like now.
struct RootFacts {
  std::string stored;
  bool folder = false;    // it exists as a folder (links followed)
  std::string canonical;  // its canonical form where it resolves (canonical_path), else `stored`
};

RootFacts root_facts(const std::string& stored);

// The roots that exist as folders now (links followed), in the order of stored_root_folders,
// each canonical where possible. Duplicates stay.
std::vector<std::string> root_folders(const Roots& roots);

// The School Files folder under Documents; neither created nor checked on disk.
Result<std::string> school_files_root(const Roots& roots);

// The School Files folder in the given (canonical) Documents folder.
std::string school_files_in(std::string_view documents);

// Whether two paths name the same place by text: trailing "/" ignored, otherwise exact.
bool same_path(std::string_view a, std::string_view b);

// Whether `path` is `folder` or lies below it, compared name by name (so /a/bc is not inside /a/b).
// Both must already be canonical.
bool lies_inside(std::string_view path, std::string_view folder);

// The absolute, canonical form of a path from the page: links resolved for the part that
// exists, the missing tail appended as sent. Refuses relative paths and ".." components.
Result<std::string> canonical_path(std::string_view path);

// Whether the path leads to a regular file, links followed: a link to a file passes, one whose
// target is gone does not, and neither does a folder.
bool leads_to_regular_file(const std::string& path);

// canonical_path, then the check that the result lies inside a root, component by component.
// Looks only at the path itself when it lies in a root as that root is stored (the usual case),
// so that a root on a drive that does not answer holds up only the paths on that drive.
Result<std::string> require_inside_roots(const Roots& roots, std::string_view path);

}  // namespace kelbo
