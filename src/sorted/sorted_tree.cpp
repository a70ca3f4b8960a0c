/*
 * Walks a folder tree from an explicit stack and returns its folders and files as two flat, sorted
 * lists. Each folder is read whole and sorted by name, its files are recorded and its subfolders
 * are pushed for later. The stack gives no useful display order, so both lists are sorted after
 * the walk, and only then are the folder counts and paths filled in. Disk access uses the names'
 * original bytes; the results carry their text form.
 */
#include "sorted/sorted_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "error/messages.hpp"
#include "log/log.hpp"
#include "text/file_kind.hpp"
#include "text/words.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

// One folder still to be read. The path opens it, the folder text goes into the results, and depth
// is 0 for the starting folder.
struct Pending {
  std::string path;    // as on disk (bytes)
  std::string folder;  // relative, as text
  int depth = 0;
};

struct Entry {
  std::string name;  // as on disk
  std::string key;   // the name as text, lower-cased
};

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Hidden names and the two files the desktop leaves everywhere.
bool skipped_name(std::string_view name) {
  return name.starts_with('.') || ascii_iequal(name, "thumbs.db") || ascii_iequal(name, "desktop.ini");
}

// Every entry of a folder ("." and ".." aside), read before any is looked at. An error part-way
// ends the listing with what was read; none when the folder cannot be opened.
std::optional<std::vector<Entry>> list_folder(const std::string& path, int& open_error) {
  // The unique_ptr closes the directory on every way out, including an exception while entries are
  // gathered.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) {
    open_error = errno;
    return std::nullopt;
  }
  std::vector<Entry> entries;
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (!entry) break;  // the end, or an error that ends this listing
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), lower_case(lossy_utf8(name))});
  }
  // The order matters beyond display: when the file limit ends the walk inside this folder, it
  // decides which files made it in. Names with equal keys keep the order the system gave.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return entries;
}

// An unsigned decimal number that may start with "+", as the month test reads its parts.
std::optional<unsigned> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // There is no overflow check; month_of passes at most four characters, so the value can't
    // exceed 9999.
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

struct Month {
  unsigned year;
  unsigned month;
};

std::optional<Month> month_of(std::string_view component) {
  // Seven characters with the first dash at index 4 leave exactly four for the year and two for
  // the month, so "2024-5" is an ordinary name.
  if (component.size() != 7 || component.find('-') != 4) return std::nullopt;
  auto year = read_unsigned(component.substr(0, 4));
  auto month = read_unsigned(component.substr(5));
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  return Month{*year, *month};
}

// Always yields at least one part: an empty path gives one empty part, which sorts files directly
// in the root ahead of those in named folders.
std::vector<std::string_view> split_folder(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

int compare_text(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // Adds no second slash when the folder already ends in one, as "/" does.
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::int64_t unix_seconds(const struct timespec& time) { return time.tv_sec < 0 ? 0 : time.tv_sec; }

}  // namespace

int compare_folder_paths(std::string_view a, std::string_view b) {
  const auto left = split_folder(a);
  const auto right = split_folder(b);
  for (std::size_t i = 0;; ++i) {
    // Running out of parts first means being the ancestor: "Grade 5" against "Grade 5/Math" is
    // equal at part 0, then the left side ends and gives -1.
    if (i == left.size()) return i == right.size() ? 0 : -1;
    if (i == right.size()) return 1;
    const auto month_a = month_of(left[i]);
    const auto month_b = month_of(right[i]);
    int order = 0;
    // The order is reversed for months, so "2024-05" against "2024-04" gives -1. If only one side
    // is a month, both are compared as text.
    if (month_a && month_b) {
      if (month_a->year != month_b->year) order = month_a->year > month_b->year ? -1 : 1;
      else if (month_a->month != month_b->month) order = month_a->month > month_b->month ? -1 : 1;
    } else {
      order = compare_text(lower_case(left[i]), lower_case(right[i]));
    }
    if (order != 0) return order;
  }
}

bool sorted_file_less(const SortedFile& a, const SortedFile& b) {
  if (const int order = compare_folder_paths(a.folder, b.folder); order != 0) return order < 0;
  return lower_case(a.name) < lower_case(b.name);
}

Result<SortedTree> sorted_tree(std::string_view school_files) {
  auto& log = log::target("kelbo_lib::sorted");
  SortedTree tree;
  tree.root = lossy_utf8(school_files);
  struct stat facts;
  // stat follows a link, so the root itself may be a link to a folder, unlike the entries below
  // it.
  if (::stat(std::string(school_files).c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return tree;
  tree.exists = true;

  // Last in, first out: of the subfolders pushed together, the last by name is walked first, which
  // affects what is included when the limit is reached.
  std::vector<Pending> stack{{std::string(school_files), "", 0}};
  bool ended = false;
  while (!stack.empty() && !ended) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    int open_error = 0;
    auto entries = list_folder(current.path, open_error);
    if (!entries) {
      const std::string reason = std::strerror(open_error);
      // Only the root's failure fails the call. A deeper unreadable folder stays in the list,
      // without files, and the walk goes on.
      if (current.depth == 0) {
        log.warn("sorted_tree: School Files could not be read ({})", reason);
        return fail(ErrorCode::Io, messages::kSchoolFilesUnreadable);
      }
      log.warn("sorted_tree: a folder could not be read ({})", reason);
      continue;
    }
    for (const auto& entry : *entries) {
      // Tested before the entry is examined, so even a hidden name or a subfolder sets truncated
      // once the list is full. Exactly 20,000 files with no entry left to look at leaves it false.
      if (tree.files.size() >= kSortedTreeMaxFiles) {
        tree.truncated = true;
        ended = true;
        break;
      }
      if (skipped_name(entry.name)) continue;
      const std::string full = join(current.path, entry.name);
      struct stat st;
      // lstat doesn't follow links, so skipping them keeps the walk from looping or leaving the
      // tree. An entry that vanished since the listing is passed over too.
      if (::lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      const std::string name = lossy_utf8(entry.name);
      if (S_ISDIR(st.st_mode)) {
        // A folder at depth 8 still has its files listed, but its subfolders are neither shown nor
        // entered.
        if (current.depth >= kSortedTreeMaxDepth) continue;
        std::string folder = current.folder.empty() ? name : current.folder + "/" + name;
        // Path and count are placeholders until the walk is over. The folder text is copied here
        // because the next statement moves it away.
        tree.folders.push_back({"", folder, name, 0});
        stack.push_back({full, std::move(folder), current.depth + 1});
        continue;
      }
      const std::string parent = lossy_utf8(current.path);
      const std::string ext = file_ext(entry.name);
      tree.files.push_back({join(parent, name), parent, current.folder, name, ext,
                            std::string(kind_name(kind_from_ext(ext))), static_cast<std::uint64_t>(st.st_size),
                            unix_seconds(st.st_mtim)});
    }
  }

  std::stable_sort(tree.files.begin(), tree.files.end(), sorted_file_less);
  std::stable_sort(tree.folders.begin(), tree.folders.end(), [](const SortedFolder& a, const SortedFolder& b) {
    return compare_folder_paths(a.folder, b.folder) < 0;
  });

  std::unordered_map<std::string, std::size_t> tally;
  for (const auto& file : tree.files) {
    // Files directly in the root belong to no listed folder, so they are in no count.
    if (file.folder.empty()) continue;
    ++tally[file.folder];
    // Credits each ancestor by cutting at every slash: a file in "Grade 5/Math/2024-05" adds one
    // there, then to "Grade 5" and "Grade 5/Math".
    for (auto slash = file.folder.find('/'); slash != std::string::npos; slash = file.folder.find('/', slash + 1))
      ++tally[file.folder.substr(0, slash)];
  }
  for (auto& folder : tree.folders) {
    folder.path = join(tree.root, folder.folder);
    if (auto found = tally.find(folder.folder); found != tally.end()) folder.count = found->second;
  }
  return tree;
}

Json write_sorted_tree(const SortedTree& tree) {
  Json out = Json::object();
  out["root"] = tree.root;
  out["exists"] = tree.exists;
  Json folders = Json::array();
  for (const auto& folder : tree.folders)
    folders.push_back({{"path", folder.path}, {"folder", folder.folder}, {"name", folder.name}, {"count", folder.count}});
  out["folders"] = std::move(folders);
  Json files = Json::array();
  for (const auto& file : tree.files)
    files.push_back({{"path", file.path},
                     {"parent", file.parent},
                     {"folder", file.folder},
                     {"name", file.name},
                     {"ext", file.ext},
                     {"kind", file.kind},
                     {"size", file.size},
                     {"modified", file.modified}});
  out["files"] = std::move(files);
  // Counts the files listed, not those on disk, so it stays at the limit when truncated is set.
  out["total"] = tree.files.size();
  out["truncated"] = tree.truncated;
  return out;
}

}  // namespace kelbo
