/*
 * Decides which files and folders the index takes, and walks a folder tree to collect them.
 * walk_folder lists one folder at a time with list_folder, asks is_skipped_folder before it enters
 * a subfolder, and passes entries that are neither folders nor links to read_file_facts. That
 * function examines the path afresh, so an entry that has vanished since it was listed is simply
 * passed over.
 */
#include "index/file_facts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <string_view>

#include "platform/program_file.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kPartialExtensions = {"tmp", "part", "download", "crdownload"};
// Matched in exact case: "appdata" would not be skipped by this list.
constexpr std::array<std::string_view, 5> kSkippedNames = {
    "AppData", "__pycache__", "node_modules", "$RECYCLE.BIN", "System Volume Information"};
// Ordinary folders bear these names too, so the name alone is not enough: is_skipped_folder also
// wants a project file beside the folder.
constexpr std::array<std::string_view, 6> kBuildOutputNames = {"out", "bin", "obj", "dist", "build", "target"};
constexpr std::array<std::string_view, 9> kProjectFiles = {
    "Cargo.toml", "package.json", "pyproject.toml", "setup.py", "go.mod",
    "pom.xml", "build.gradle", "build.gradle.kts", "CMakeLists.txt"};
constexpr std::array<std::string_view, 4> kProjectFileExtensions = {"sln", "vcxproj", "csproj", "fsproj"};

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& list) {
  for (auto item : list)
    if (value == item) return true;
  return false;
}

// stat follows links, so a link to a regular file counts as one. A failed call counts as no.
bool is_plain_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The fixed names are looked up directly. The folder is listed only when none of them is there,
// because a file known by its extension alone cannot be asked for by name.
bool holds_project_file(const fs::path& folder) {
  for (auto name : kProjectFiles)
    if (is_plain_file(folder / name)) return true;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return false;
  while (auto* entry = ::readdir(dir.get()))
    if (is_one_of(file_ext(entry->d_name), kProjectFileExtensions)) return true;
  return false;
}

// Other takes in regular files, pipes, devices and entries that could not be examined;
// read_file_facts sorts them out later.
enum class EntryType { Folder, Link, Other };

struct Entry {
  std::string name;
  EntryType type;
};

EntryType entry_type(const fs::path& folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  // Some file systems do not fill in d_type. lstat then answers for the entry itself, so a link to
  // a folder stays a link and is not entered.
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::lstat((folder / entry.d_name).c_str(), &st) != 0) return EntryType::Other;
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
  }
  if (type == DT_LNK) return EntryType::Link;
  if (type == DT_DIR) return EntryType::Folder;
  return EntryType::Other;
}

// The whole listing is read at once, so a deep tree holds no open folder per level.
std::optional<std::vector<Entry>> list_folder(const fs::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  std::vector<Entry> entries;
  while (auto* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The name is copied because the next readdir may overwrite the entry it points into.
    entries.push_back({std::string(name), entry_type(folder, *entry)});
  }
  return entries;
}

}  // namespace

std::optional<FileFacts> read_file_facts(const fs::path& path) {
  struct statx stx {};
  // A link is taken for itself, as the walk takes it: it is never followed, so nothing outside
  // the folders comes in through one.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
              &stx) != 0)
    return std::nullopt;
  // Links, folders, pipes, sockets and devices are no documents; a pipe would even block whoever
  // reads it.
  if (!S_ISREG(stx.stx_mode)) return std::nullopt;

  auto name = last_component(path.native());
  if (name.empty() || name.starts_with('.') || name.starts_with("~$")) return std::nullopt;
  if (is_one_of(file_ext(path.native()), kPartialExtensions)) return std::nullopt;

  std::int64_t modified = stx.stx_mtime.tv_sec;
  if (modified < 0) return std::nullopt;
  // statx sets the mask bit only when the file system supplied a birth time; without the bit the
  // field means nothing.
  bool has_birth = (stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec >= 0;
  std::int64_t created = has_birth ? stx.stx_btime.tv_sec : modified;
  const bool executable = (stx.stx_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  return FileFacts{path, stx.stx_size, modified, created, true, executable && platform::is_program_file(path)};
}

bool is_skipped_folder(const fs::path& folder) {
  auto name = last_component(folder.native());
  if (name.empty() || name == "/") return false;
  if (name.starts_with('.')) return true;
  if (is_one_of(name, kSkippedNames)) return true;
  // A real virtual environment holds pyvenv.cfg, so a folder that merely bears the name is still
  // indexed.
  if (name == "venv") return is_plain_file(folder / "pyvenv.cfg");
  // `name` must point into folder.native(), since the pointer difference is its offset there. For
  // "/home/a/app/build" the offset is 12, which leaves "/home/a/app/" and then the parent
  // "/home/a/app". A bare "build" has an empty parent and is not skipped.
  if (is_one_of(name, kBuildOutputNames)) {
    // The folder that holds this one: the path up to the name, without the separator before it.
    auto parent = fs::path(folder.native().substr(0, name.data() - folder.native().data())).parent_path();
    return !parent.empty() && holds_project_file(parent);
  }
  return false;
}

bool walk_folder(const fs::path& folder, std::vector<FileFacts>& out) {
  return walk_folder(folder, [&out](FileFacts&& facts) { out.push_back(std::move(facts)); });
}

bool walk_folder(const fs::path& folder, const std::function<void(FileFacts&&)>& found) {
  struct Level {
    fs::path folder;
    std::vector<Entry> entries;
    std::size_t next = 0;
  };
  // An explicit stack takes the place of recursion, so the depth of the tree does not use up the
  // call stack.
  std::vector<Level> stack;
  auto top = list_folder(folder);
  if (!top) return false;
  stack.push_back({folder, std::move(*top)});

  while (!stack.empty()) {
    // `level` and `entry` refer into the stack, and a push may move its elements. Neither may be
    // used after the push below.
    auto& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before the entry is handled, so this folder resumes behind a subfolder
    // once that one is finished.
    const auto& entry = level.entries[level.next++];
    auto path = level.folder / entry.name;
    switch (entry.type) {
      case EntryType::Link:
        break;  // links are never followed
      case EntryType::Folder: {
        if (is_skipped_folder(path)) break;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) break;
        // Descend now, before the rest of this folder: the order of a recursive walk.
        if (auto entries = list_folder(path)) stack.push_back({std::move(path), std::move(*entries)});
        break;
      }
      case EntryType::Other:
        if (auto facts = read_file_facts(path)) found(std::move(*facts));
        break;
    }
  }
  return true;
}

}  // namespace kelbo
