#pragma once
// The steps that keep a change to a file safe through an exit or a crash: a folder opened without
// following links, a copy flushed before it takes its name, a rename that never replaces, the
// folder flushed after it, and the old name removed last. They all go through here, so that a
// test can watch their order and make the no-replace rename fail on any machine, as FAT and
// exFAT drives make it fail.

#include <fcntl.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "platform/regular_file.hpp"

namespace kelbo::platform {

// Placeholder: the empty file that holds a name for a rename on a drive without hard links, told
// just before it is made.
enum class FileStep { FlushFile, Rename, FlushFolder, Remove, Placeholder };

// What a test puts between the program and those steps; the program itself never sets one.
struct FileStepSeam {
  // renameat2 answers EINVAL to its no-replace flag, as a file system without the flag does.
  bool refuse_no_replace = false;
  // linkat answers EPERM, as a file system without hard links (FAT, exFAT) does.
  bool refuse_hard_links = false;
  // Told of each step before it is taken, with the name it concerns (for a rename, its target).
  std::function<void(FileStep, const std::filesystem::path&)> before;
};

// Puts `seam` in place (none: nullptr) and answers the one it replaces. Not for use while other
// threads change files.
const FileStepSeam* set_file_step_seam(const FileStepSeam* seam);

// A name inside a folder held open, or a whole path when `folder` is AT_FDCWD.
struct NameIn {
  int folder = AT_FDCWD;
  std::filesystem::path name;
};

// Opens the folder at the absolute `path` one name at a time from "/", never through a link,
// creating the folders that are missing on the way when `create_missing` is set. The path is one
// that was checked with every link resolved: a name swapped for a link since then is refused
// (ENOTDIR), never followed, and everything made relative to the answer stays where it was checked.
std::expected<FileDescriptor, std::error_code> open_folder(const std::filesystem::path& path, bool create_missing);

// fsync of a file the program wrote, before anything takes it for complete.
std::optional<std::error_code> flush_file(int fd, const std::filesystem::path& name);

// fsync of a folder, so that a name it just took survives a power cut. A file system that
// cannot flush a folder loses nothing by the refusal: the file's bytes are already on the disk.
void flush_folder(int folder, const std::filesystem::path& name);

// Removes the name of a file whose content lives on elsewhere (the original of a copy).
std::optional<std::error_code> remove_file(const NameIn& file);

// Renames without ever replacing what is at `to`: renameat2 with RENAME_NOREPLACE; where the file
// system refuses that flag, a hard link and the removal of the old name; where it has no hard
// links either (FAT, exFAT), an empty file made exclusively takes the name first and the rename
// then replaces only that. `before_placeholder` is called just before such an empty file is made,
// so that the caller can note it where a restart will find it. EXDEV when the two lie on
// different file systems.
std::expected<void, std::error_code> rename_no_replace(const NameIn& from, const NameIn& to,
                                                       const std::function<void()>& before_placeholder = {});

}  // namespace kelbo::platform
