#pragma once
// The files a scan's walk found, kept compactly for the whole scan: each folder's path once, and
// per file its name and facts, about 70 bytes a file where a list of FileFacts takes 170 (a million
// files took 0.9 GiB of the program, with the sort's copy and the prune's set of paths).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "index/file_facts.hpp"

namespace kelbo {

class FoundFiles {
 public:
  void add(const FileFacts& facts);
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }

  // The facts of files [first, first + count), in their order.
  std::vector<FileFacts> facts(std::size_t first, std::size_t count) const;

  // Newest modified first; files of the same time keep the order in which they were found.
  void sort_newest_first();

  // A hash of each file's path as text, sorted: was_found answers whether a path is among them.
  // Two paths of one hash (one chance in about 10^13 for a million files) would keep a row of a
  // file that is gone until the next start.
  std::vector<std::uint64_t> path_hashes() const;
  static bool was_found(const std::vector<std::uint64_t>& hashes, std::string_view path);

 private:
  struct File {
    std::uint64_t name_at = 0;  // in names_
    std::uint32_t folder = 0;   // in folders_
    std::uint32_t found = 0;    // the order of finding
    std::uint16_t name_size = 0;
    bool wants_content = true;
    bool program = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t created = 0;
  };

  std::string path_of(const File& file) const;

  std::vector<std::string> folders_;
  std::string names_;
  std::vector<File> files_;
};

// Walks `folder` into `found` (walk_folder's rules and order); false when `folder` cannot be listed.
bool walk_folder(const std::filesystem::path& folder, FoundFiles& found);

}  // namespace kelbo
