#pragma once
// Which files the index knows and which folders it never enters. These functions only read the
// file system: they take no lock and touch no database.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kelbo {

struct FileFacts {
  std::filesystem::path path;  // the very path read_file_facts received
  std::uint64_t size = 0;
  std::int64_t modified = 0;   // last write, whole Unix seconds, never negative
  std::int64_t created = 0;    // birth time, whole Unix seconds; `modified` when unknown or before 1970
  // Whether the file's text may be read. Always true here: Linux file systems mark no file as
  // offline or cloud-only, which is what would keep its text from being fetched.
  bool wants_content = true;
  // A compiled program or a script that carries no program extension (platform::is_program_file).
  bool program = false;
};

// The facts of a file the index takes, or none: a link (never followed) or not a regular file,
// hidden (a name starting with "."), an Office lock file ("~$..."), a temporary or partial
// download (.tmp .part .download .crdownload), written before 1970, or unreadable. Only a file
// with an execute bit is looked into for whether it is a program.
std::optional<FileFacts> read_file_facts(const std::filesystem::path& path);

// True for a folder the index leaves out with everything under it: hidden folders, tool and
// system folders (node_modules, __pycache__, ...), Python virtual environments, and the build
// output folders of a project. Failures while looking around count as "not skipped".
bool is_skipped_folder(const std::filesystem::path& folder);

// Appends the facts of every indexed file under `folder`, depth first in listing order, without
// following links. Folders that cannot be listed are passed over silently; false when that is
// `folder` itself (so a caller can tell an unreadable folder from an empty one).
bool walk_folder(const std::filesystem::path& folder, std::vector<FileFacts>& out);

// The same, handing each file's facts to `found` as the walk finds it.
bool walk_folder(const std::filesystem::path& folder, const std::function<void(FileFacts&&)>& found);

}  // namespace kelbo
