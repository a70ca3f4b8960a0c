#include "worker/found_files.hpp"

#include <algorithm>
#include <functional>
#include <string_view>


namespace kelbo {

void FoundFiles::add(const FileFacts& facts) {
  // The folder part keeps its final "/", so that a path is always the two pieces joined.
  const std::string_view path = facts.path.native();
  const auto cut = path.rfind('/') + 1;  // 0 for a path without a folder
  const auto folder = path.substr(0, cut);
  const auto name = path.substr(cut);
  // A walk lists a folder's files together (the files after a subfolder come back to it): the
  // folder of the last file is nearly always the one.
  if (folders_.empty() || folders_.back() != folder) folders_.emplace_back(folder);
  files_.push_back({.name_at = names_.size(),
                    .folder = static_cast<std::uint32_t>(folders_.size() - 1),
                    .found = static_cast<std::uint32_t>(files_.size()),
                    .name_size = static_cast<std::uint16_t>(name.size()),
                    .wants_content = facts.wants_content,
                    .program = facts.program,
                    .size = facts.size,
                    .modified = facts.modified,
                    .created = facts.created});
  names_.append(name);
}

std::string FoundFiles::path_of(const File& file) const {
  const auto& folder = folders_[file.folder];
  std::string path;
  path.reserve(folder.size() + file.name_size);
  path.append(folder);
  path.append(names_, file.name_at, file.name_size);
  return path;
}

std::vector<FileFacts> FoundFiles::facts(std::size_t first, std::size_t count) const {
  std::vector<FileFacts> out;
  const auto end = std::min(files_.size(), first + count);
  if (first >= end) return out;
  out.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    const auto& file = files_[i];
    out.push_back({.path = path_of(file),
                   .size = file.size,
                   .modified = file.modified,
                   .created = file.created,
                   .wants_content = file.wants_content,
                   .program = file.program});
  }
  return out;
}

void FoundFiles::sort_newest_first() {
  // The order of finding breaks ties, which makes a plain sort stable without a stable sort's copy.
  std::ranges::sort(files_, [](const File& a, const File& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.found < b.found;
  });
}

std::vector<std::uint64_t> FoundFiles::path_hashes() const {
  std::vector<std::uint64_t> hashes;
  hashes.reserve(files_.size());
  for (const auto& file : files_) hashes.push_back(std::hash<std::string_view>{}(path_of(file)));
  std::ranges::sort(hashes);
  return hashes;
}

bool FoundFiles::was_found(const std::vector<std::uint64_t>& hashes, std::string_view path) {
  return std::ranges::binary_search(hashes, std::hash<std::string_view>{}(path));
}

bool walk_folder(const std::filesystem::path& folder, FoundFiles& found) {
  return walk_folder(folder, [&found](FileFacts&& facts) { found.add(facts); });
}

}  // namespace kelbo
