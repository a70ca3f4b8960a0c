#pragma once
// What lies in School Files, for the Sorted folders view: one flat list of folders and one of
// files, each in display order, with a file count per folder. Reads the file system only (no
// database, no lock), and bounded: at most eight folder levels and 20,000 files.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "util/json.hpp"

namespace kelbo {

inline constexpr std::size_t kSortedTreeMaxFiles = 20'000;
inline constexpr int kSortedTreeMaxDepth = 8;

struct SortedFolder {
  std::string path;    // root + "/" + folder
  std::string folder;  // relative to School Files: "Grade 5/Math/2024-05"
  std::string name;
  std::size_t count = 0;  // files in it and anywhere below it
};

struct SortedFile {
  std::string path;
  std::string parent;
  std::string folder;  // relative folder; empty directly in School Files
  std::string name;
  std::string ext;
  std::string kind;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // 0 before 1970
};

struct SortedTree {
  std::string root;
  bool exists = false;
  std::vector<SortedFolder> folders;
  std::vector<SortedFile> files;
  bool truncated = false;  // 20,000 files were listed and another entry was waiting
};

// The walk of the School Files folder. Missing, or not a folder: exists false and empty lists.
// Fails only when School Files itself cannot be listed.
Result<SortedTree> sorted_tree(std::string_view school_files);

// Negative, equal or positive: month folders ("2024-05") newest first, other names by their
// lower-cased bytes; a folder before everything below it.
int compare_folder_paths(std::string_view a, std::string_view b);

// By folder (compare_folder_paths), then by lower-cased name.
bool sorted_file_less(const SortedFile& a, const SortedFile& b);

// The reply: root, exists, folders, files, total, truncated.
Json write_sorted_tree(const SortedTree& tree);

}  // namespace kelbo
