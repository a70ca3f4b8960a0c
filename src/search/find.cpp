/*
 * Answers a Find request by choosing between a ranked word search, a date-ordered filtered list
 * and the home view, according to whether the query yields a match expression and whether a filter
 * is active. The request first tries a session on the search readers, and falls back to the locked
 * database when no session begins. On both paths a guard is hung on the connection before its
 * statements run, so a stale request is cut off inside SQLite and comes out as the superseded
 * error. Rows of both searches end in group_hits, which takes its group order from the order of
 * the rows.
 */
#include "search/find.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <ranges>
#include <span>

#include "db/database.hpp"
#include "error/messages.hpp"
#include "search/query_words.hpp"
#include "search/search_readers.hpp"
#include "search/word_search.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "text/words.hpp"

namespace kelbo {
namespace {

// The labels the "Other" source excludes, part of the SQL text itself.
constexpr std::string_view kKnownSources = "'Messenger', 'Gmail', 'Google Drive', 'DepEd'";

// Each value is bound, never written into the SQL: two values pushed onto a list of two get the
// placeholders numbered 3 and 4. No values give an empty string, so callers check for that before
// building an IN list.
std::string push_texts(std::vector<sqlite::Param>& params, std::span<const std::string> values) {
  std::string placeholders;
  for (const auto& value : values) {
    if (!placeholders.empty()) placeholders += ", ";
    placeholders += sqlite::push_param(params, value);
  }
  return placeholders;
}

AppError superseded() { return AppError(ErrorCode::Superseded, messages::kSearchSuperseded); }

// Statements are interrupted only by StopWhenStale: that is the superseded request, not a failure.
AppError search_error(const sqlite::Error& error) {
  return error.code == SQLITE_INTERRUPT ? superseded() : db_read_error(error);
}

// Preparing, binding and stepping can each fail, and each failure goes through search_error, so an
// interrupt during any of them is not reported as a read failure.
Result<std::vector<FileHit>> query_file_hits(sqlite::Connection& db, std::string_view sql,
                                             std::span<const sqlite::Param> params) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(search_error(statement.error()));
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(search_error(bound.error()));
  auto rows = collect_file_hits(*statement);
  if (!rows) return std::unexpected(search_error(rows.error()));
  return std::move(*rows);
}

// Only pins with a row in files come back here; the rest are found by orphan_pins. The list has no
// limit.
Result<std::vector<FileHit>> pinned_files(sqlite::Connection& db) {
  auto sql = fmt::format("SELECT {} {} WHERE p.path IS NOT NULL ORDER BY p.created_at DESC", kFileHitColumns,
                         kFileHitJoin);
  return query_file_hits(db, sql, {});
}

// While alive, every statement on the connection stops with SQLITE_INTERRUPT once the request is stale.
class StopWhenStale {
 public:
  // SQLite keeps the address of this object, so it must not move while the handler is set; that is
  // why copying is deleted and run_find holds the guards through pointers. An empty check sets no
  // handler.
  StopWhenStale(sqlite::Connection& db, const StaleCheck& stale) : db_(db.handle()), stale_(stale) {
    if (stale_) sqlite3_progress_handler(db_, kStepsBetweenChecks, &StopWhenStale::check, this);
  }
  // Without this, a later statement on the connection would call check on an object that no longer
  // exists. The connection must therefore outlive the guard.
  ~StopWhenStale() {
    if (stale_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
  StopWhenStale(const StopWhenStale&) = delete;
  StopWhenStale& operator=(const StopWhenStale&) = delete;

 private:
  // About a tenth of a millisecond of work between two looks at the newest request.
  static constexpr int kStepsBetweenChecks = 2000;
  static int check(void* self) { return static_cast<StopWhenStale*>(self)->stale_() ? 1 : 0; }
  sqlite3* db_;
  // A reference, so the callable must outlive the guard; run_find keeps it in a local declared
  // earlier.
  const StaleCheck& stale_;
};

// A snippet that is only white space is dropped. The word search has made none where the name
// already shows every word.
void drop_blank_snippets(std::vector<FileHit>& hits) {
  for (auto& hit : hits)
    if (hit.snippet && split_white_space(*hit.snippet).empty()) hit.snippet.reset();
}

// Only word searches pass through here. The index field stays at its default, for run_find to
// fill.
FindResult word_result(std::vector<FileHit> hits) {
  drop_blank_snippets(hits);
  FindResult result;
  result.groups = group_hits(std::move(hits));
  return result;
}

// The clauses from filter_clauses each start with AND, so "1 = 1" gives them something to follow,
// also when there are none. Placeholders are numbered, so the limit, pushed last, takes the number
// after the filters' values. The sort uses the same date expression as the date filters.
Result<std::vector<FileHit>> filtered_list(sqlite::Connection& db, const Filters& filters) {
  std::vector<sqlite::Param> params;
  auto filter_text = filter_clauses(filters, params);
  auto limit = sqlite::push_param(params, SEARCH_LIMIT);
  auto sql = fmt::format("SELECT {} {} WHERE 1 = 1{} ORDER BY COALESCE(f.downloaded_at, f.modified) DESC LIMIT {}",
                         kFileHitColumns, kFileHitJoin, filter_text, limit);
  return query_file_hits(db, sql, params);
}

// All three reads must succeed: the first error is returned and the lists already read are
// dropped.
Result<FindResult> home_view(sqlite::Connection& db, std::int64_t now) {
  FindResult result;
  auto pinned = pinned_files(db);
  if (!pinned) return std::unexpected(std::move(pinned.error()));
  auto orphans = orphan_pins(db);
  if (!orphans) return std::unexpected(std::move(orphans.error()));
  auto recent = recent_downloads(db, now);
  if (!recent) return std::unexpected(std::move(recent.error()));
  result.pinned = std::move(*pinned);
  result.orphan_pins = std::move(*orphans);
  result.recent = std::move(*recent);
  return result;
}

}  // namespace

std::string filter_clauses(const Filters& filters, std::vector<sqlite::Param>& params) {
  std::string sql;
  if (filters.from) sql += fmt::format(" AND COALESCE(f.downloaded_at, f.modified) >= {}", sqlite::push_param(params, *filters.from));
  if (filters.to) sql += fmt::format(" AND COALESCE(f.downloaded_at, f.modified) < {}", sqlite::push_param(params, *filters.to));
  // One kind is read by the kind's own date index; for several, the unary plus keeps SQLite from
  // reading each kind's files that way and sorting them all, and the date order stops at the limit.
  if (!filters.kinds.empty())
    sql += fmt::format(" AND {}f.kind IN ({})", filters.kinds.size() > 1 ? "+" : "", push_texts(params, filters.kinds));
  if (!filters.sources.empty()) {
    std::vector<std::string> named;
    bool other = false;
    for (const auto& source : filters.sources) {
      if (source == kOtherSource)
        other = true;
      else
        named.push_back(source);
    }
    // The list of sources is not empty here, so no named label means that only "Other" was asked
    // for. With Gmail and "Other" the clause takes Gmail and every unknown label, but not
    // Messenger. A file without a label matches in none of the three cases, since IN and NOT IN on
    // NULL are never true.
    if (named.empty())
      sql += fmt::format(" AND f.origin_label IS NOT NULL AND f.origin_label NOT IN ({})", kKnownSources);
    else if (other)
      sql += fmt::format(" AND (f.origin_label IN ({}) OR f.origin_label NOT IN ({}))", push_texts(params, named),
                         kKnownSources);
    else
      sql += fmt::format(" AND f.origin_label IN ({})", push_texts(params, named));
  }
  return sql;
}

// The left join leaves f.id NULL for a pin whose path matches no file, and the WHERE clause keeps
// just those.
Result<std::vector<std::string>> orphan_pins(sqlite::Connection& db) {
  auto statement =
      db.prepare("SELECT p.path FROM pins p LEFT JOIN files f ON f.path = p.path WHERE f.id IS NULL ORDER BY "
                 "p.created_at DESC");
  if (!statement) return std::unexpected(search_error(statement.error()));
  auto paths = collect_text_column(*statement);
  if (!paths) return std::unexpected(search_error(paths.error()));
  return std::move(*paths);
}

Result<std::vector<FileHit>> recent_downloads(sqlite::Connection& db, std::int64_t now) {
  auto sql = fmt::format(
      "SELECT {} {} WHERE f.downloaded_at IS NOT NULL AND f.downloaded_at >= ?1 ORDER BY f.downloaded_at DESC LIMIT ?2",
      kFileHitColumns, kFileHitJoin);
  // With now at 1,700,000,000 the oldest download taken is from 1,697,408,000, that second
  // included.
  const sqlite::Param params[] = {now - HOME_RECENT_WINDOW, HOME_RECENT_LIMIT};
  return query_file_hits(db, sql, params);
}

std::vector<FileGroup> group_hits(std::vector<FileHit> rows) {
  std::vector<std::vector<FileHit>> members;
  std::map<std::string, std::size_t, std::less<>> place;  // group key -> index in members
  for (auto& row : rows) {
    // The index is the size before the new list is added, so it names exactly the slot that
    // emplace_back then creates. A known key keeps its first index, which holds each group at the
    // place of its best row.
    auto [at, added] = place.try_emplace(row.group_key, members.size());
    if (added) members.emplace_back();
    members[at->second].push_back(std::move(row));
  }

  std::vector<FileGroup> groups;
  groups.reserve(members.size());
  for (auto& group_rows : members) {
    // The sort must be stable: of two files modified in the same second, the better placed row
    // becomes the latest.
    std::ranges::stable_sort(group_rows, std::ranges::greater{}, &FileHit::modified);
    FileGroup group{.latest = std::move(group_rows.front())};
    auto latest_stem = file_stem(group.latest.name);
    // The first row has been moved into the group and must not be read again.
    for (auto& row : group_rows | std::views::drop(1)) {
      // Equal size decides first: against a latest of 500 bytes, an older row of 500 goes to
      // others even under the same name. One of 480 goes to same_name only if names_differ finds
      // no difference between the stems.
      bool copy = row.size == group.latest.size || names_differ(latest_stem, file_stem(row.name));
      (copy ? group.others : group.same_name).push_back(std::move(row));
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

Result<FindResult> search_index(sqlite::Connection& db, std::string_view query, const Filters& filters,
                                std::int64_t now) {
  auto expression = match_expression(query);
  if (!expression && !filters.active()) return home_view(db, now);
  if (!expression) {
    auto rows = filtered_list(db, filters);
    if (!rows) return std::unexpected(std::move(rows.error()));
    FindResult result;
    result.groups = group_hits(std::move(*rows));
    return result;
  }
  // The lanes get one connection and neither a runner nor a stop check; here a stale request is
  // caught by the guard run_find has put on the connection.
  sqlite::Connection* const connections[] = {&db};
  auto hits = ranked_word_hits({.connections = connections}, query, filters);
  if (!hits) return std::unexpected(search_error(hits.error()));
  return word_result(std::move(*hits));
}

Result<FindResult> run_find(const AppState& state, std::string_view query, const Filters& filters, std::int64_t now,
                            const FindCall& call) {
  // Declared first so that it lasts until the function returns, including the wait for the
  // database lock.
  const SearchUnderWay under_way(state);
  // Once stale, always: the lanes that ask after the first answer true need not ask the caller again.
  std::atomic<bool> seen_stale{false};
  // Without a caller's check this stays an empty function, and calling one throws; hence each use
  // tests it before calling.
  const StaleCheck stale = !call.stale ? StaleCheck() : [&] {
    if (seen_stale) return true;
    if (!call.stale()) return false;
    seen_stale = true;
    return true;
  };
  if (stale && stale()) return std::unexpected(superseded());
  auto& readers = call.readers ? *call.readers : SearchReaders::shared();
  if (auto session = readers.begin(state)) {
    // Opening the session can take time, so the request is checked again before any reading.
    if (stale && stale()) return std::unexpected(superseded());
    std::vector<std::unique_ptr<StopWhenStale>> stops;
    // Every reader gets its own guard, as a progress handler belongs to one connection. The guards
    // are declared after the session and so are destroyed first, taking their handlers off while
    // it still exists.
    for (auto* reader : session->connections()) stops.push_back(std::make_unique<StopWhenStale>(*reader, stale));
    Result<FindResult> result;
    if (match_expression(query)) {
      SearchLanes lanes{.connections = session->connections(),
                        .run = [&](std::size_t count, const std::function<void(std::size_t)>& job) {
                          session->run(count, job);
                        },
                        .stop = stale};
      auto hits = ranked_word_hits(lanes, query, filters);
      if (!hits) return std::unexpected(search_error(hits.error()));
      result = word_result(std::move(*hits));
    } else {
      // The home view and the filtered list are one statement each: the first reader reads them.
      result = search_index(*session->connections().front(), query, filters, now);
      if (!result) return result;
    }
    // Taken from the session that read the rows, not from the live state.
    result->index = session->progress();
    return result;
  }
  auto db = lock_db(state);
  // A newer request may have arrived while this one waited for the lock.
  if (stale && stale()) return std::unexpected(superseded());
  // Destroyed before the lock is released, so the next holder never meets this request's handler.
  StopWhenStale stop(*db, stale);
  auto result = search_index(*db, query, filters, now);
  if (!result) return result;
  // Read under the database lock, so that the progress matches the rows (the progress lock comes second).
  result->index = read_index_status(state);
  return result;
}

// Makes no distinction between the modes: each list is handed on, even one that the mode left
// empty.
Json write_find_result(const FindResult& result) {
  Json out = Json::object();
  write_file_groups(out, "groups", result.groups);
  write_file_hit_list(out, "pinned", result.pinned);
  out["orphanPins"] = result.orphan_pins;
  write_file_hit_list(out, "recent", result.recent);
  write_index_field(out, result.index);
  return out;
}

void write_index_field(Json& object, const IndexStatus& status) { object["index"] = write_index_status(status); }

}  // namespace kelbo
