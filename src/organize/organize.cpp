#include "organize/organize.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "filing/subject_rules.hpp"
#include "index/file_facts.hpp"
#include "log/log.hpp"
#include "ops/journal.hpp"
#include "ops/moves.hpp"
#include "ops/transfer.hpp"
#include "organize/organizable.hpp"
#include "organize/placement.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
  std::string path;  // bytes, as on disk
  std::string name;  // bytes
  std::int64_t modified = 0;
  bool program = false;  // a program without a program extension (FileFacts::program)
};

// An open listing of one source folder, top level only.
class SourceListing {
 public:
  explicit SourceListing(std::string folder) : folder_(std::move(folder)), dir_(::opendir(folder_.c_str()), &::closedir) {}
  bool opened() const { return dir_ != nullptr; }

  // The next entry that is a file the index would take: folders, links, hidden and temporary
  // files and entries that cannot be read are passed over.
  std::optional<SourceFile> next_source_file() {
    while (dirent* entry = ::readdir(dir_.get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = folder_ + (folder_.ends_with('/') ? "" : "/") + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) continue;
      auto facts = read_file_facts(path);
      if (!facts) continue;
      return SourceFile{std::move(path), std::move(name), facts->modified, facts->program};
    }
    return std::nullopt;
  }

 private:
  std::string folder_;
  std::unique_ptr<DIR, int (*)(DIR*)> dir_;
};

// The name a refused path is reported by: its last name as received, else the path itself.
std::string item_name(const std::string& path) {
  auto name = last_component(path);
  return lossy_utf8(name.empty() || name == ".." ? std::string_view(path) : name);
}

// The folders the plan takes files from, resolved as the plan resolves them.
std::vector<std::string> source_folders(const Roots& roots) {
  std::vector<std::string> folders;
  for (const auto* source : {&roots.desktop, &roots.downloads}) {
    if (!*source) continue;
    auto resolved = canonical_path(**source);
    folders.push_back(resolved ? *resolved : **source);
  }
  return folders;
}

// A chosen file of the Desktop or Downloads that is no longer there was deleted or moved away
// since the plan was shown: it did not stay anywhere, so it is passed over instead of being
// reported as a file left behind (which would say it may be open in another program).
bool is_gone(const std::string& path, const std::vector<std::string>& sources) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string_view parent = std::string_view(path).substr(0, slash);
  if (std::none_of(sources.begin(), sources.end(), [&](const std::string& source) { return same_path(source, parent); }))
    return false;
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void sort_plan_folders(std::vector<PlanFolder>& folders) {
  std::sort(folders.begin(), folders.end(), [](const PlanFolder& a, const PlanFolder& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.dir < b.dir;
  });
}

Result<OrganizePlan> build_organize_plan(const Roots& roots, const std::vector<SubjectRule>& rules) {
  auto school_files = school_files_root(roots);
  if (!school_files) return std::unexpected(std::move(school_files.error()));
  OrganizePlan plan;
  for (const auto& source : source_folders(roots)) {
    SourceListing listing(source);
    if (!listing.opened()) continue;
    std::vector<SourceFile> files;
    while (auto file = listing.next_source_file()) files.push_back(std::move(*file));
    std::stable_sort(files.begin(), files.end(),
                     [](const SourceFile& a, const SourceFile& b) { return a.modified > b.modified; });
    for (auto& file : files) {
      const std::string ext = file_ext(file.name);
      if (!is_organizable(file.name, ext, file.program)) {
        ++plan.skipped;
        continue;
      }
      const std::string name = lossy_utf8(file.name);
      auto placement = suggest_destination(*school_files, name, file.modified, rules);
      plan.moves.push_back({file.path, name, lossy_utf8(ext), std::string(kind_name(kind_from_ext(ext))),
                            file.modified, std::move(placement.dest_dir), std::move(placement.reason)});
    }
  }

  std::map<std::string, std::size_t> counts;
  for (const auto& move : plan.moves) ++counts[move.dest_dir];
  for (const auto& [dir, count] : counts) plan.folders.push_back({dir, count, is_folder(dir)});
  sort_plan_folders(plan.folders);
  return plan;
}

bool organize_copies(const AppState& state, const std::vector<std::string>& paths) {
  auto school_files = school_files_root(state.roots);
  return school_files && std::ranges::any_of(paths, [&](const std::string& path) {
           const fs::path file = path;
           return transfer_copies(file, fs::path(*school_files) / file.filename());
         });
}

Result<OrganizeResult> run_organize(const AppState& state, const std::vector<std::string>& paths) {
  auto& log = log::target("kelbo_lib::organize");
  const auto rules = effective_subject_rules(load_settings(state).subject_rules);
  auto plan = build_organize_plan(state.roots, rules);
  if (!plan) return std::unexpected(std::move(plan.error()));

  OrganizeResult result{new_batch_id("organize"), 0, 0, {}};
  std::vector<std::string> chosen;
  for (const auto& path : paths) {
    auto resolved = canonical_path(path);
    chosen.push_back(resolved ? *resolved : path);
  }
  const auto sources = source_folders(state.roots);
  std::set<std::string> destinations;
  std::vector<bool> planned(chosen.size(), false);
  for (const auto& move : plan->moves) {
    bool picked = false;
    for (std::size_t i = 0; i < chosen.size(); ++i)
      if (same_path(chosen[i], move.path)) picked = planned[i] = true;
    if (!picked) continue;
    auto moved = move_one(state, move.path, move.dest_dir, OpKind::Move, result.batch);
    if (!moved && is_gone(move.path, sources)) {
      log.info("organize: {} was no longer there", kind_phrase(move.path));
      continue;
    }
    if (!moved) {
      log.warn("organize {}: {}", move.path, moved.error().message);
      result.failed.push_back(move.name);
      continue;
    }
    ++result.moved;
    destinations.insert(move.dest_dir);
  }
  // A path the plan does not hold (outside the Desktop and Downloads, empty, relative, or a file
  // the tidy-up leaves alone) was not moved: the answer names it.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (planned[i]) continue;
    if (is_gone(chosen[i], sources)) {
      log.info("organize: {} was no longer there", kind_phrase(paths[i]));
      continue;
    }
    log.warn("organize: {} is not among the files to tidy, so it stays", kind_phrase(paths[i]));
    result.failed.push_back(item_name(paths[i]));
  }
  result.folders = destinations.size();
  log.info("organize {}: moved {} files into {} folders, {} failed", result.batch, result.moved, result.folders,
           result.failed.size());
  return result;
}

Json write_organize_plan(const OrganizePlan& plan) {
  Json moves = Json::array();
  for (const auto& move : plan.moves) {
    Json item = Json::object();
    item["path"] = move.path;
    item["name"] = move.name;
    item["ext"] = move.ext;
    item["kind"] = move.kind;
    item["modified"] = move.modified;
    item["destDir"] = move.dest_dir;
    item["reason"] = move.reason;
    moves.push_back(std::move(item));
  }
  Json folders = Json::array();
  for (const auto& folder : plan.folders) {
    Json item = Json::object();
    item["dir"] = folder.dir;
    item["count"] = folder.count;
    item["exists"] = folder.exists;
    folders.push_back(std::move(item));
  }
  Json out = Json::object();
  out["moves"] = std::move(moves);
  out["folders"] = std::move(folders);
  out["skipped"] = plan.skipped;
  return out;
}

Json write_organize_result(const OrganizeResult& result) {
  Json out = Json::object();
  out["batch"] = result.batch;
  out["moved"] = result.moved;
  out["folders"] = result.folders;
  out["failed"] = result.failed;
  return out;
}

}  // namespace kelbo
