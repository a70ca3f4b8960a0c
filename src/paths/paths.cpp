#include "paths/paths.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "error/messages.hpp"
#include "log/log.hpp"
#include "util/quote.hpp"

namespace kelbo {
namespace {

std::string_view trim_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_excluded(std::string_view folder, const std::vector<std::string>& excluded) {
  for (auto& entry : excluded)
    if (same_path(folder, entry)) return true;
  return false;
}

// The names between the separators; "" and "." carry no name and are left out.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.push_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

std::string join_components(const std::vector<std::string_view>& names, std::size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    path += '/';
    path += names[i];
  }
  return path;
}

// Test mode: at least three entries replace Desktop, Documents and Downloads.
std::optional<Roots> test_roots(const std::string& value) {
  auto pieces = test_root_folders(value);
  if (pieces.size() < 3) {
    log::target("kelbo_lib::paths").error("KELBO_ROOTS needs desktop;documents;downloads, got {}", debug_quoted(value));
    return std::nullopt;
  }
  Roots roots;
  roots.desktop = pieces[0];
  roots.documents = pieces[1];
  roots.downloads = pieces[2];
  roots.extra.assign(pieces.begin() + 3, pieces.end());
  return roots;
}

// A path from the page, absolute and canonical: links resolved for the deepest part that exists
// (`existing`), the missing tail appended as sent (`canonical`).
struct Resolved {
  std::string existing;
  std::string canonical;
};

Result<Resolved> resolve(std::string_view path) {
  // A NUL byte would cut the path short in every system call: no such path exists.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
    return std::unexpected(AppError(ErrorCode::InvalidPath, messages::kPathNotComplete, std::string(path)));
  const auto names = components(path);
  for (auto name : names)
    if (name == "..")
      return std::unexpected(AppError(ErrorCode::InvalidPath, messages::kPathStepsOutside, std::string(path)));

  // The deepest part that exists; lstat, so that a link at the end is resolved below, never
  // passed over as a missing name.
  std::size_t existing = names.size();
  std::string base = join_components(names, existing);
  struct stat st;
  while (::lstat(base.c_str(), &st) != 0) {
    if (existing == 0)
      return std::unexpected(AppError(ErrorCode::NotFound, messages::kFolderNotFound, std::string(path)));
    base = join_components(names, --existing);
  }

  std::unique_ptr<char, decltype(&std::free)> real(::realpath(base.c_str(), nullptr), &std::free);
  if (!real) return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
  Resolved resolved{real.get(), real.get()};
  for (std::size_t i = existing; i < names.size(); ++i) {
    if (resolved.canonical.back() != '/') resolved.canonical += '/';
    resolved.canonical += names[i];
  }
  return resolved;
}

bool same_depth(std::string_view a, std::string_view b) { return components(a).size() == components(b).size(); }

}  // namespace

Roots build_roots(const std::vector<std::string>& extra_folders, const std::vector<std::string>& excluded_folders) {
  std::optional<std::string> kelbo_roots;
  if (const char* value = std::getenv("KELBO_ROOTS"); value && g_utf8_validate(value, -1, nullptr))
    kelbo_roots = value;
  return build_roots(system_known_folders(), kelbo_roots, extra_folders, excluded_folders);
}

Roots build_roots(const KnownFolders& known, const std::optional<std::string>& kelbo_roots,
                  const std::vector<std::string>& extra_folders, const std::vector<std::string>& excluded_folders) {
  if (kelbo_roots)
    if (auto roots = test_roots(*kelbo_roots)) return *roots;

  // A user directory that is unset, or set to the home folder itself, names no folder of its
  // own: taking it would make the whole home a root.
  auto own_folder = [&](const std::optional<std::string>& folder) -> std::optional<std::string> {
    if (!folder || (known.home && same_path(*folder, *known.home))) return std::nullopt;
    return folder;
  };
  auto kept = [&](const std::optional<std::string>& folder) -> std::optional<std::string> {
    if (!folder || is_excluded(*folder, excluded_folders)) return std::nullopt;
    return folder;
  };

  std::optional<std::string> onedrive;
  if (known.home) {
    std::string candidate = std::string(trim_trailing_slashes(*known.home)) + "/" + kOneDriveName;
    if (is_folder(candidate)) onedrive = candidate;
  }

  Roots roots;
  for (auto* folder : {&known.pictures, &known.videos, &known.music})
    if (auto media = kept(own_folder(*folder))) roots.media.push_back(*media);
  roots.desktop = kept(own_folder(known.desktop));
  roots.documents = own_folder(known.documents);  // never excluded
  roots.downloads = own_folder(known.downloads);  // never excluded
  roots.onedrive = kept(onedrive);
  for (auto& folder : extra_folders)
    if (is_folder(folder)) roots.extra.push_back(folder);
  return roots;
}

std::vector<std::string> stored_root_folders(const Roots& roots) {
  std::vector<std::string> stored;
  for (auto* folder : {&roots.desktop, &roots.documents, &roots.downloads, &roots.onedrive})
    if (*folder) stored.push_back(**folder);
  stored.insert(stored.end(), roots.media.begin(), roots.media.end());
  stored.insert(stored.end(), roots.extra.begin(), roots.extra.end());
  return stored;
}

RootFacts root_facts(const std::string& stored) {
  auto canonical = canonical_path(stored);
  return {stored, is_folder(stored), canonical ? *canonical : stored};
}

std::vector<std::string> root_folders(const Roots& roots) {
  std::vector<std::string> existing;
  for (const auto& stored : stored_root_folders(roots))
    if (auto facts = root_facts(stored); facts.folder) existing.push_back(std::move(facts.canonical));
  return existing;
}

Result<std::string> school_files_root(const Roots& roots) {
  if (!roots.documents) return fail(ErrorCode::NotFound, messages::kDocumentsNotFound);
  auto documents = canonical_path(*roots.documents);
  return school_files_in(documents ? *documents : *roots.documents);
}

std::string school_files_in(std::string_view documents) {
  return std::string(trim_trailing_slashes(documents)) + "/" + kSchoolFilesName;
}

bool lies_inside(std::string_view path, std::string_view folder) {
  auto inner = components(path);
  auto outer = components(folder);
  if (outer.size() > inner.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i)
    if (inner[i] != outer[i]) return false;
  return true;
}

bool leads_to_regular_file(const std::string& path) {
  struct stat facts{};
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
}

bool same_path(std::string_view a, std::string_view b) { return trim_trailing_slashes(a) == trim_trailing_slashes(b); }

Result<std::string> canonical_path(std::string_view path) {
  auto resolved = resolve(path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return std::move(resolved->canonical);
}

Result<std::string> require_inside_roots(const Roots& roots, std::string_view path) {
  auto resolved = resolve(path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // Every folder above a canonical path that exists exists itself and is canonical. So a root
  // whose stored text is one of them (or the existing part itself, when that is a folder) is a
  // root that root_folders gives as stored, and the path lies inside it: no other root needs a
  // look, and one on a drive that does not answer holds up no path but its own.
  for (const auto& root : stored_root_folders(roots))
    if (lies_inside(resolved->existing, root) && (!same_depth(resolved->existing, root) || is_folder(resolved->existing)))
      return std::move(resolved->canonical);
  // A root reached through a link, or stored in a form of its own: each root resolved.
  for (auto& root : root_folders(roots)) {
    auto canonical_root = canonical_path(root);
    if (canonical_root && lies_inside(resolved->canonical, *canonical_root)) return std::move(resolved->canonical);
  }
  return std::unexpected(AppError(ErrorCode::OutsideRoots, messages::kOutsideRoots, std::string(path)));
}

}  // namespace kelbo
