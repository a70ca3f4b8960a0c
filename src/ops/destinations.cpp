/*
 * Builds the list of folders offered as targets of a move, from the journal and the folders on
 * disk. The paths of recent moves are read first, because each folder is marked as recent when it
 * is added. School Files and its sub-folders go in before the root folders, so a path found by
 * both walks keeps its School Files label. A final pass brings the recent folders to the front.
 */
#include "ops/destinations.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "db/database.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecentMoves = 20;
constexpr std::size_t kNewestInnerFolders = 6;  // per sub-folder of School Files: the month folders, newest first
constexpr std::size_t kRootSubFolders = 40;
constexpr const char* kSchoolFilesLabel = "School Files";

// The names of the sub-folders (links followed), by code point; none when it cannot be listed.
std::vector<std::string> sub_folders(const std::string& folder) {
  std::vector<std::string> names;
  // The deleter closes the listing on every way out and is not called for a null pointer.
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) return names;
  while (auto* entry = ::readdir(listing.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat facts {};
    // A link whose target is missing fails here and is left out, as is a plain file.
    if (::stat(fmt::format("{}/{}", folder, name).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode))
      names.emplace_back(name);
  }
  std::ranges::sort(names);  // UTF-8 bytes sort in code point order
  return names;
}

// Avoids a double slash: "/" and "a" give "/a", while "/home" and "a" give "/home/a".
std::string join(std::string_view folder, std::string_view name) {
  return folder.ends_with('/') ? fmt::format("{}{}", folder, name) : fmt::format("{}/{}", folder, name);
}

// The parent folders of the latest completed moves that the user (or the organiser) made.
Result<std::set<std::string>> recent_folders(sqlite::Connection& db) {
  // The limit counts distinct target paths, not folders: twenty files moved into one folder yield
  // a single recent folder.
  auto query = db.prepare(fmt::format(
      "SELECT DISTINCT dst FROM ops WHERE kind = 'move' AND status = 'done' AND dst IS NOT NULL "
      "ORDER BY id DESC LIMIT {}",
      kRecentMoves));
  if (!query) return std::unexpected(db_read_error(query.error()));
  std::set<std::string> folders;
  for (;;) {
    auto row = query->step();
    if (!row || !*row) break;
    auto dst = query->text(0);
    if (!dst) continue;
    auto folder = fs::path(*dst).parent_path();
    if (!folder.empty()) folders.insert(folder.string());
  }
  return folders;
}

class DestinationList {
 public:
  explicit DestinationList(std::set<std::string> recent) : recent_(std::move(recent)) {}

  // The first label of a path stays.
  void add(const std::string& path, std::string label) {
    const std::string& text = path;  // the folder's bytes: a move there must reach it
    if (std::ranges::any_of(list_, [&](const Destination& d) { return d.path == text; })) return;
    bool recent = recent_.contains(text);
    // Only the label is made valid UTF-8 for display.
    list_.push_back({text, lossy_utf8(label), recent});
  }

  // Empties the list, hence callable only on an rvalue. The stable partition keeps the order of
  // adding within both groups.
  std::vector<Destination> recent_first() && {
    std::ranges::stable_partition(list_, [](const Destination& d) { return d.recent; });
    return std::move(list_);
  }

 private:
  std::set<std::string> recent_;
  std::vector<Destination> list_;
};

}  // namespace

Json destinations_to_json(const std::vector<Destination>& destinations) {
  auto list = Json::array();
  for (const auto& d : destinations) list.push_back(Json{{"path", d.path}, {"label", d.label}, {"recent", d.recent}});
  return list;
}

Result<std::vector<Destination>> list_destinations(const AppState& state) {
  auto db = lock_db(state);
  auto recent = recent_folders(*db);
  if (!recent) return std::unexpected(std::move(recent.error()));
  auto school_files = school_files_root(state.roots);
  if (!school_files) return std::unexpected(std::move(school_files.error()));

  DestinationList list(std::move(*recent));
  list.add(*school_files, kSchoolFilesLabel);
  for (const auto& subject : sub_folders(*school_files)) {
    auto subject_path = join(*school_files, subject);
    list.add(subject_path, fmt::format("{} > {}", kSchoolFilesLabel, subject));
    auto inner = sub_folders(subject_path);
    // The names arrive in ascending order, so reversing puts "2025-09" before "2025-08", and the
    // cut below keeps the six highest names.
    std::ranges::reverse(inner);
    if (inner.size() > kNewestInnerFolders) inner.resize(kNewestInnerFolders);
    for (const auto& name : inner)
      list.add(join(subject_path, name), fmt::format("{} > {} > {}", kSchoolFilesLabel, subject, name));
  }

  for (const auto& root : root_folders(state.roots)) {
    std::string label(last_component(root));
    list.add(root, label);
    std::vector<std::string> shown;
    // Hidden folders and School Files, already listed above, are dropped before the cut, so they
    // use up none of the forty places.
    for (auto& name : sub_folders(root))
      if (!name.starts_with('.') && !same_path(join(root, name), *school_files)) shown.push_back(std::move(name));
    if (shown.size() > kRootSubFolders) shown.resize(kRootSubFolders);
    for (const auto& name : shown) list.add(join(root, name), fmt::format("{} > {}", label, name));
  }
  return std::move(list).recent_first();
}

}  // namespace kelbo
