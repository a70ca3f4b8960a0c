#pragma once
// What the Clean up view could tidy, read from the file index: groups of copies of one file,
// groups of different files that share a name, loose Desktop files and downloads untouched for
// sixty days, each loose file with the School Files folder it would go to. Changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/file_groups.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "index/file_hit.hpp"
#include "paths/paths.hpp"

namespace kelbo {

class AppState;

inline constexpr std::int64_t kOldDownloadSeconds = 60 * 86'400;

struct Suggestion {
  FileHit file;
  std::string suggested_dir;
};

struct CleanupReport {
  std::vector<FileGroup> duplicates;  // others filled, same_name empty
  std::vector<FileGroup> same_name;   // same_name filled, others empty
  std::vector<Suggestion> desktop;
  std::vector<Suggestion> old_downloads;
};

// The report at `now` (Unix seconds). Reads the settings, then the index under the database
// lock, then compares file contents without it. A member of a group is a copy only when it has
// the latest's size and the same bytes; every other member is a same-name file.
Result<CleanupReport> build_cleanup_report(const AppState& state, std::int64_t now);

// The organisable files directly in `folder` (newest first, at most 300 looked at), modified
// before `before` when given, each with its placement. No folder: nothing. The caller holds the
// database lock.
Result<std::vector<Suggestion>> folder_suggestions(sqlite::Connection& db, const Roots& roots,
                                                   const std::optional<std::string>& folder,
                                                   std::optional<std::int64_t> before,
                                                   const std::vector<SubjectRule>& rules);

// {"duplicates", "sameName", "desktop", "oldDownloads"}.
Json write_cleanup_report(const CleanupReport& report);

}  // namespace kelbo
