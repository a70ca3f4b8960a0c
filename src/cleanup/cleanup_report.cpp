/*
 * Gathers from the file index what could be tidied and writes it as JSON. build_cleanup_report
 * loads the subject rules, then under one database lock calls read_groups and, for the Desktop and
 * old downloads, folder_suggestions; once the lock is released, classify splits each group by
 * comparing contents. Both readers first collect a limited list of keys or paths, then fetch full
 * rows with one reused statement. A database error ends the whole report, while a failed
 * comparison merely puts that file among the same-name ones.
 */
#include "cleanup/cleanup_report.hpp"

#include <fmt/format.h>

#include "db/database.hpp"
#include "filing/subject_rules.hpp"
#include "log/log.hpp"
#include "organize/organizable.hpp"
#include "organize/placement.hpp"
#include "platform/same_content.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

// Caps the groups, and with them the rounds of file comparison; the groups with the most recent
// change are kept.
constexpr int kMaxGroups = 200;
constexpr int kMaxFolderFiles = 300;

// A group key with its members as the index holds them, newest first.
struct Members {
  FileHit latest;
  std::vector<FileHit> rest;
};

// Groups come in order of their newest member, and each has at least two files when the keys are
// read, since HAVING drops keys with a single row.
Result<std::vector<Members>> read_groups(sqlite::Connection& db) {
  auto keys_query = db.prepare(fmt::format(
      "SELECT group_key FROM files GROUP BY group_key HAVING COUNT(*) > 1 ORDER BY MAX(modified) DESC LIMIT {}",
      kMaxGroups));
  if (!keys_query) return std::unexpected(db_read_error(keys_query.error()));
  auto keys = collect_text_column(*keys_query);
  if (!keys) return std::unexpected(db_read_error(keys.error()));

  auto members_query =
      db.prepare(fmt::format("SELECT {} {} WHERE f.group_key = ?1 ORDER BY f.modified DESC", kFileHitColumns, kFileHitJoin));
  if (!members_query) return std::unexpected(db_read_error(members_query.error()));
  std::vector<Members> groups;
  for (auto& key : *keys) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    members_query->reset();
    if (auto bound = members_query->bind(1, key); !bound) return std::unexpected(db_read_error(bound.error()));
    auto rows = collect_file_hits(*members_query);
    if (!rows) return std::unexpected(db_read_error(rows.error()));
    // Guards front() and begin() + 1 below, which need at least one row.
    if (rows->empty()) continue;
    // Rows arrive newest first: modified times 30, 20 and 10 make 30 the latest and leave 20 and
    // 10 in rest.
    Members group{std::move(rows->front()), {}};
    std::move(rows->begin() + 1, rows->end(), std::back_inserter(group.rest));
    groups.push_back(std::move(group));
  }
  return groups;
}

// Copies and same-name files of one group, member by member against its latest. Only a member
// of the latest's size can be a copy, and only one whose bytes are the latest's is: a numbered
// name ("Report (2)") or a "Copy of" proves nothing about what is inside. Members of another size
// are told apart from the index alone, without opening a file.
void classify(Members& group, CleanupReport& report) {
  // Holds paths in the order of rest; the loop below depends on that to match answers to members.
  std::vector<std::string> same_size;
  for (const auto& member : group.rest)
    if (member.size == group.latest.size) same_size.push_back(member.path);
  const auto answers = platform::same_content(group.latest.path, same_size, group.latest.size);

  std::vector<FileHit> copies;
  std::vector<FileHit> same_name;
  // Advances for members of the latest's size alone. With a latest of 100 bytes and members of
  // 100, 80 and 100, the first takes answers[0], the second takes none and the third takes
  // answers[1].
  std::size_t next_answer = 0;
  for (auto& member : group.rest) {
    if (member.size != group.latest.size) {
      same_name.push_back(std::move(member));
      continue;
    }
    const auto& answer = answers[next_answer++];
    // A comparison that failed is no proof of equality, so the member is logged and falls to
    // same_name.
    if (!answer)
      log::target("kelbo_lib::cleanup")
          .debug("clean up: could not compare {} and {} ({})", group.latest.path, member.path, answer.error().message());
    if (answer && *answer)
      copies.push_back(std::move(member));
    else
      same_name.push_back(std::move(member));
  }
  // One group can give an entry to both lists, so latest is copied into each rather than moved.
  if (!copies.empty()) report.duplicates.push_back({group.latest, std::move(copies), {}});
  if (!same_name.empty()) report.same_name.push_back({group.latest, {}, std::move(same_name)});
}

Json write_suggestions(const std::vector<Suggestion>& suggestions) {
  Json list = Json::array();
  for (const auto& suggestion : suggestions) {
    Json item = Json::object();
    item["file"] = write_file_hit(suggestion.file);
    item["suggestedDir"] = suggestion.suggested_dir;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

Result<std::vector<Suggestion>> folder_suggestions(sqlite::Connection& db, const Roots& roots,
                                                   const std::optional<std::string>& folder,
                                                   std::optional<std::int64_t> before,
                                                   const std::vector<SubjectRule>& rules) {
  if (!folder) return std::vector<Suggestion>{};
  auto school_files = school_files_root(roots);
  if (!school_files) return std::unexpected(std::move(school_files.error()));
  // The query matches the parent column as exact text, so the canonical form is tried first; if it
  // cannot be had, the folder is used as given.
  auto canonical = canonical_path(*folder);
  const std::string parent = canonical ? *canonical : *folder;

  // A null ?2 switches the date test off, so one query serves both callers. The test is strict:
  // with before = 1000, a file modified at 999 is taken and one at 1000 is not. The limit counts
  // files before the organizable test, so fewer suggestions may come out.
  auto paths_query = db.prepare(fmt::format(
      "SELECT path FROM files WHERE parent = ?1 AND (?2 IS NULL OR modified < ?2) ORDER BY modified DESC LIMIT {}",
      kMaxFolderFiles));
  if (!paths_query) return std::unexpected(db_read_error(paths_query.error()));
  // The order follows the placeholders: ?1 is the parent, ?2 the time limit.
  const sqlite::Param params[] = {parent, before ? sqlite::Param(*before) : sqlite::Param(nullptr)};
  if (auto bound = paths_query->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
  auto paths = collect_text_column(*paths_query);
  if (!paths) return std::unexpected(db_read_error(paths.error()));

  auto row_query = db.prepare(fmt::format("SELECT {} {} WHERE f.path = ?1", kFileHitColumns, kFileHitJoin));
  if (!row_query) return std::unexpected(db_read_error(row_query.error()));
  std::vector<Suggestion> suggestions;
  for (auto& path : *paths) {
    row_query->reset();
    if (auto bound = row_query->bind(1, path); !bound) return std::unexpected(db_read_error(bound.error()));
    auto rows = collect_file_hits(*row_query);
    if (!rows) return std::unexpected(db_read_error(rows.error()));
    if (rows->empty()) continue;
    FileHit& file = rows->front();
    if (!is_organizable(file.name, file_ext(file.name), file.program)) continue;
    // Must come before the push_back, which moves the file and its name away.
    auto placement = suggest_destination(*school_files, file.name, file.modified, rules);
    suggestions.push_back({std::move(file), std::move(placement.dest_dir)});
  }
  return suggestions;
}

Result<CleanupReport> build_cleanup_report(const AppState& state, std::int64_t now) {
  const auto rules = effective_subject_rules(load_settings(state).subject_rules);
  CleanupReport report;
  std::vector<Members> groups;
  {
    // The lock lasts to the end of this block. groups is declared outside it so that the members
    // outlive the lock.
    auto db = lock_db(state);
    auto read = read_groups(*db);
    if (!read) return std::unexpected(std::move(read.error()));
    groups = std::move(*read);
    auto desktop = folder_suggestions(*db, state.roots, state.roots.desktop, std::nullopt, rules);
    if (!desktop) return std::unexpected(std::move(desktop.error()));
    report.desktop = std::move(*desktop);
    // The limit is 5,184,000 seconds back: at now = 10,000,000, files modified before 4,816,000
    // count as old. The Desktop call above passes no limit, so age does not matter there.
    auto old = folder_suggestions(*db, state.roots, state.roots.downloads, now - kOldDownloadSeconds, rules);
    if (!old) return std::unexpected(std::move(old.error()));
    report.old_downloads = std::move(*old);
  }
  // File contents are compared without the lock.
  for (auto& group : groups) classify(group, report);
  return report;
}

// All four keys are written even when their lists are empty.
Json write_cleanup_report(const CleanupReport& report) {
  Json out = Json::object();
  write_file_groups(out, "duplicates", report.duplicates);
  write_file_groups(out, "sameName", report.same_name);
  out["desktop"] = write_suggestions(report.desktop);
  out["oldDownloads"] = write_suggestions(report.old_downloads);
  return out;
}

}  // namespace kelbo
