/*
 * Lists the folders to look in and edits the two settings lists that change them: extra_folders
 * for added ones, excluded_folders for those taken away. list_roots only reads, through the root
 * survey; add_folder and remove_folder check the request and then change the record inside
 * update_settings. The roots held in the state are read but not altered. Paths are compared with
 * same_path and lies_inside, not as plain strings.
 */
#include "folders/folders.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/messages.hpp"
#include "paths/paths.hpp"
#include "state/state.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

// stat follows links; a path that is missing or cannot be examined answers false like a file does.
bool is_existing_folder(const std::string& path) {
  struct stat facts{};
  return ::stat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

bool names_same_folder(const std::vector<std::string>& list, std::string_view path) {
  return std::ranges::any_of(list, [&](const std::string& entry) { return same_path(entry, path); });
}

// Removes every entry naming the folder; answers whether there was one.
bool remove_all(std::vector<std::string>& list, std::string_view path) {
  return std::erase_if(list, [&](const std::string& entry) { return same_path(entry, path); }) > 0;
}

// Whether a folder (as sent, and canonical) is one of `fixed`, the canonical Documents and
// Downloads folders that filing needs.
bool is_fixed_root(std::string_view folder, std::string_view canonical, const std::vector<std::string>& fixed) {
  // Both spellings are tried, so a fixed root is recognised if either the canonical path or the
  // one sent names it.
  return std::ranges::any_of(fixed, [&](const std::string& root) { return same_path(root, canonical) || same_path(root, folder); });
}

}  // namespace

bool is_removable_root(const AppState& state, std::string_view folder) {
  // A path that does not resolve, such as one on a drive not mounted, is compared as it stands.
  auto canonical_or_same = [](std::string_view path) { return canonical_path(path).value_or(std::string(path)); };
  std::vector<std::string> fixed;
  for (const std::optional<std::string>& root : {state.roots.documents, state.roots.downloads})
    if (root) fixed.push_back(canonical_or_same(*root));
  return !is_fixed_root(folder, canonical_or_same(folder), fixed);
}

RootListing list_roots(const AppState& state, std::chrono::milliseconds patience) {
  const auto facts = state.root_survey.facts(stored_root_folders(state.roots), patience);
  auto canonical_of = [&](const std::string& stored) {
    // The canonical path is taken from the survey instead of being resolved here, which could
    // block on a slow drive. A root the survey does not know keeps its stored spelling.
    auto found = std::ranges::find(facts, stored, &RootFacts::stored);
    return found != facts.end() ? found->canonical : stored;
  };
  RootListing listing;
  std::vector<std::string> fixed;
  for (const std::optional<std::string>& root : {state.roots.documents, state.roots.downloads})
    if (root) fixed.push_back(canonical_of(*root));
  if (state.roots.documents) listing.school_files = school_files_in(canonical_of(*state.roots.documents));
  for (const auto& root : facts) {
    // Skipped before either list is filled, so a removable entry is also in folders.
    if (!root.folder) continue;
    listing.folders.push_back(root.canonical);
    if (!is_fixed_root(root.canonical, root.canonical, fixed)) listing.removable.push_back(root.canonical);
  }
  return listing;
}

Result<Settings> add_folder(const AppState& state, std::string_view path, const std::optional<std::string>& home) {
  auto resolved = canonical_path(path);
  if (!resolved) return std::unexpected(resolved.error());
  // canonical_path has resolved every link, so a folder reached through one is judged as itself.
  if (!is_existing_folder(*resolved))
    return std::unexpected(AppError(ErrorCode::NotFound, messages::kPickAnotherFolder, std::string(path)));

  // Read, checked and saved under one settings guard, so that two quick adds cannot lose one.
  return update_settings(state, [&](Settings& settings) -> Result<void> {
    // state.roots does not change while the program runs, so folders added since the start are
    // known only from the settings. Without them a folder inside one just added would be accepted.
    std::vector<std::string> roots = root_folders(state.roots);
    roots.insert(roots.end(), settings.extra_folders.begin(), settings.extra_folders.end());

    // "/" has no relative part. Otherwise a folder is too wide when a root lies below it: with a
    // root "/home/a/Documents", "/home/a" is refused. The home folder is compared as well, for
    // when no root lies in it.
    const bool whole_drive = !std::filesystem::path(*resolved).has_relative_path() ||
                             std::ranges::any_of(roots, [&](const std::string& root) {
                               // A root itself is let through here, so that it gets the more
                               // fitting message of the next check.
                               return !same_path(root, *resolved) && lies_inside(root, *resolved);
                             }) ||
                             (home && same_path(*home, *resolved));
    if (whole_drive) return fail(ErrorCode::Validation, messages::kNotAWholeDrive);

    const bool already = std::ranges::any_of(roots, [&](const std::string& root) {
      return same_path(root, *resolved) || lies_inside(*resolved, root);
    });
    if (already) return fail(ErrorCode::Validation, messages::kAlreadyLookingThere);

    const bool was_excluded = remove_all(settings.excluded_folders, *resolved);
    if (!was_excluded && !names_same_folder(settings.extra_folders, *resolved))
      settings.extra_folders.push_back(lossy_utf8(*resolved));
    return {};
  });
}

Result<Settings> remove_folder(const AppState& state, std::string_view path) {
  // The fixed folders come from the state, not from the settings record, so this check can run
  // before update_settings.
  if (!is_removable_root(state, path)) return fail(ErrorCode::Validation, messages::kFilingFoldersStay);
  return update_settings(state, [&](Settings& settings) -> Result<void> {
    const bool was_added = remove_all(settings.extra_folders, path);
    if (!was_added && !names_same_folder(settings.excluded_folders, path))
      settings.excluded_folders.emplace_back(path);
    return {};
  });
}

}  // namespace kelbo
