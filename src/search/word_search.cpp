#include "search/word_search.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "db/fts_counts.hpp"
#include "search/bm25.hpp"
#include "search/query_words.hpp"

namespace kelbo {
namespace {

// Inclusive rowid bounds; an open end reaches past every id, so that the ranges together hold
// every row of the full-text table (the phrase counts need all of them). One range that covers
// everything has no bound at all: a rowid bound slows FTS5 down on prefix terms its prefix index
// does not hold.
struct IdRange {
  std::optional<std::int64_t> first;
  std::optional<std::int64_t> last;
};

struct Candidate {
  std::int64_t id = 0;
  double score = 0;
  bool named = false;
};

struct RankedHit {
  Candidate candidate;
  FileHit hit;
};

// Which rows are counted for scoring: only those whose name holds every word, or every match.
enum class Scope { Named, All };

struct CountedRow {
  std::int64_t id = 0;
  RowCounts counts;
};

struct LaneRows {
  std::vector<CountedRow> rows;
  std::int64_t matches = 0;  // every row the match gave, counted or not
};

template <class T>
using Rows = sqlite::SqlResult<std::vector<T>>;

sqlite::SqlResult<sqlite::Statement> prepare_bound(sqlite::Connection& db, std::string_view sql,
                                                   std::span<const sqlite::Param> params) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(bound.error());
  return std::move(*statement);
}

// The ids are the program's own integers, so they are written into the SQL: a bound list would
// need an extension, and `rowid IN` without the `+` would make SQLite run the full-text query
// again for every value.
std::string id_list(std::span<const std::int64_t> ids) {
  std::string text;
  for (auto id : ids) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{}", id);
  }
  return text;
}

struct IdSpan {
  std::int64_t first = 0;
  std::int64_t last = 0;
};

sqlite::SqlResult<std::optional<IdSpan>> id_span(sqlite::Connection& db) {
  // Two sub-queries: SQLite reads one end of the table for a lone min() or max(), but scans the
  // whole table for the two side by side.
  auto statement = db.prepare("SELECT (SELECT min(id) FROM files), (SELECT max(id) FROM files)");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  auto first = statement->optional_integer(0);
  if (!first) return std::unexpected(first.error());
  auto last = statement->optional_integer(1);
  if (!last) return std::unexpected(last.error());
  if (!*first || !*last) return std::optional<IdSpan>();
  return std::optional<IdSpan>(IdSpan{**first, **last});
}

// The span cut into at most `lanes` ranges of about equal width, in order, the outer ends open.
std::vector<IdRange> split(IdSpan span, std::size_t lanes) {
  const auto width = static_cast<std::uint64_t>(span.last - span.first) + 1;
  const auto count = std::max<std::uint64_t>(1, std::min<std::uint64_t>(lanes, width));
  std::vector<IdRange> ranges;
  std::int64_t first = span.first;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto size = width / count + (i < width % count ? 1 : 0);
    ranges.push_back({first, first + static_cast<std::int64_t>(size) - 1});
    first += static_cast<std::int64_t>(size);
  }
  ranges.front().first.reset();
  ranges.back().last.reset();
  return ranges;
}

// Runs `lane(i, connection)` for every range side by side; the first failure in range order wins.
template <class T, class Lane>
sqlite::SqlResult<std::vector<T>> in_lanes(const SearchLanes& lanes, std::size_t count, Lane lane) {
  std::vector<sqlite::SqlResult<T>> parts(count);
  lanes.run(count, [&](std::size_t i) { parts[i] = lane(i, *lanes.connections[i]); });
  std::vector<T> all;
  for (auto& part : parts) {
    if (!part) return std::unexpected(std::move(part.error()));
    all.push_back(std::move(*part));
  }
  return all;
}

template <class T>
std::vector<T> joined(std::vector<std::vector<T>> parts) {
  std::vector<T> all;
  for (auto& part : parts)
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  return all;
}

std::string range_clause(const IdRange& range, std::vector<sqlite::Param>& params) {
  std::string sql;
  if (range.first) sql += fmt::format(" AND files_fts.rowid >= {}", sqlite::push_param(params, *range.first));
  if (range.last) sql += fmt::format(" AND files_fts.rowid <= {}", sqlite::push_param(params, *range.last));
  return sql;
}

// The counts of the rows in the range that match and pass the filters (CROSS JOIN keeps the
// full-text table as the outer loop, so `files` is read only for rows that match). In the named
// scope a row whose name misses a word is left out before any counting.
sqlite::SqlResult<LaneRows> counted_rows(sqlite::Connection& db, const std::string& expression, const IdRange& range,
                                         const Filters& filters, Scope scope) {
  std::vector<sqlite::Param> params{expression};
  const auto named_only = sqlite::push_param(params, std::int64_t{scope == Scope::Named ? 1 : 0});
  const auto in_range = range_clause(range, params);
  std::string join;
  std::string filter_text;
  if (filters.active()) {
    join = " CROSS JOIN files f ON f.id = files_fts.rowid";
    filter_text = filter_clauses(filters, params);
  }
  auto sql = fmt::format(
      "SELECT files_fts.rowid, fts_counts(files_fts, {}) FROM files_fts{} WHERE files_fts MATCH ?1{}{}",
                         named_only, join, in_range, filter_text);
  auto statement = prepare_bound(db, sql, params);
  if (!statement) return std::unexpected(statement.error());
  LaneRows lane;
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return lane;
    ++lane.matches;
    auto blob = statement->optional_blob(1);
    if (!blob) return std::unexpected(blob.error());
    if (!*blob) continue;
    auto id = statement->integer(0);
    if (!id) return std::unexpected(id.error());
    auto counts = read_row_counts(**blob);
    if (!counts) return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_counts answered a value of another shape"});
    lane.rows.push_back({*id, std::move(*counts)});
  }
}

// Per phrase, the rows in the range that hold it: the rows of `any_phrase` (the phrases joined by
// OR), each telling which phrases it holds. The phrases are the table's own: a word it reads as no
// word at all is no phrase (empty when no row matched).
Rows<std::int64_t> phrase_rows(sqlite::Connection& db, const std::string& any_phrase, const IdRange& range) {
  std::vector<sqlite::Param> params{any_phrase};
  const auto in_range = range_clause(range, params);
  auto statement = prepare_bound(
      db, fmt::format("SELECT fts_held(files_fts) FROM files_fts WHERE files_fts MATCH ?1{}", in_range), params);
  if (!statement) return std::unexpected(statement.error());
  std::vector<std::int64_t> holding;
  for (bool first = true;; first = false) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return holding;
    auto blob = statement->optional_blob(0);
    if (!blob) return std::unexpected(blob.error());
    auto held = *blob ? read_phrases_held(**blob) : std::nullopt;
    if (held && first) holding.resize(held->size());
    if (!held || held->size() != holding.size())
      return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_held answered another number of phrases"});
    for (std::size_t i = 0; i < holding.size(); ++i)
      if ((*held)[i]) ++holding[i];
  }
}

sqlite::SqlResult<TableTotals> table_totals(sqlite::Connection& db, const std::string& expression) {
  const sqlite::Param params[] = {expression};
  auto statement = prepare_bound(db, "SELECT fts_totals(files_fts) FROM files_fts WHERE files_fts MATCH ?1 LIMIT 1",
                                 params);
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return TableTotals{};
  auto blob = statement->optional_blob(0);
  if (!blob) return std::unexpected(blob.error());
  auto totals = *blob ? read_table_totals(**blob) : std::nullopt;
  if (!totals) return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_totals answered a value of another shape"});
  return *totals;
}

// The ids of `sorted` (ascending) that fall in the range.
std::span<const std::int64_t> ids_in(std::span<const std::int64_t> sorted, const IdRange& range) {
  auto begin = range.first ? std::ranges::lower_bound(sorted, *range.first) : sorted.begin();
  auto end = range.last ? std::ranges::upper_bound(sorted, *range.last) : sorted.end();
  return {begin, end};
}

bool ranks_before_by_score(const Candidate& a, const Candidate& b) {
  if (a.named != b.named) return a.named;
  if (a.score != b.score) return a.score < b.score;
  return a.id < b.id;
}

bool ranks_before(const RankedHit& a, const RankedHit& b) {
  if (a.candidate.named != b.candidate.named) return a.candidate.named;
  if (a.candidate.score != b.candidate.score) return a.candidate.score < b.candidate.score;
  if (a.hit.modified != b.hit.modified) return a.hit.modified > b.hit.modified;
  return a.hit.id < b.hit.id;
}

Rows<FileHit> file_rows(sqlite::Connection& db, std::span<const std::int64_t> ids) {
  auto sql = fmt::format("SELECT {} {} WHERE f.id IN ({})", kFileHitColumns, kFileHitJoin, id_list(ids));
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  return collect_file_hits(*statement);
}

// The best SEARCH_LIMIT candidates with their rows. Only the candidates whose (named, score) can
// still make the cut are read from `files`: whole groups of equal scores, so that the newest-first
// tie-break sees every row it must. A candidate without a row in `files` is passed over.
Rows<RankedHit> best_rows(sqlite::Connection& db, std::vector<Candidate> candidates) {
  std::ranges::sort(candidates, ranks_before_by_score);
  std::vector<RankedHit> kept;
  std::size_t next = 0;
  while (kept.size() < static_cast<std::size_t>(SEARCH_LIMIT) && next < candidates.size()) {
    auto wanted = static_cast<std::size_t>(SEARCH_LIMIT) - kept.size();
    auto end = std::min(candidates.size(), next + wanted);
    while (end < candidates.size() && candidates[end].named == candidates[end - 1].named &&
           candidates[end].score == candidates[end - 1].score)
      ++end;
    std::vector<std::int64_t> ids;
    std::unordered_map<std::int64_t, const Candidate*> by_id;
    for (auto i = next; i < end; ++i) {
      ids.push_back(candidates[i].id);
      by_id.emplace(candidates[i].id, &candidates[i]);
    }
    auto rows = file_rows(db, ids);
    if (!rows) return std::unexpected(rows.error());
    for (auto& row : *rows) kept.push_back({*by_id.at(row.id), std::move(row)});
    next = end;
  }
  std::ranges::sort(kept, ranks_before);
  if (kept.size() > static_cast<std::size_t>(SEARCH_LIMIT)) kept.resize(static_cast<std::size_t>(SEARCH_LIMIT));
  return kept;
}

// Snippets of the given rows, by id, in one pass of the full-text table per range.
Rows<std::pair<std::int64_t, std::optional<std::string>>> snippets(const SearchLanes& lanes,
                                                                    const std::string& expression,
                                                                    const std::vector<IdRange>& ranges,
                                                                    std::vector<std::int64_t> ids) {
  std::ranges::sort(ids);
  using Snippet = std::pair<std::int64_t, std::optional<std::string>>;
  auto in_lane = [&](std::size_t i, sqlite::Connection& db) -> Rows<Snippet> {
    auto mine = ids_in(ids, ranges[i]);
    if (mine.empty()) return std::vector<Snippet>{};
    std::vector<sqlite::Param> params{expression};
    // Where the table is split, the narrowest range that holds them: the full-text table skips the rest.
    const auto in_range =
        ranges.size() == 1 ? std::string() : range_clause(IdRange{mine.front(), mine.back()}, params);
    auto sql = fmt::format("SELECT rowid, snippet(files_fts, 1, '{}', '{}', ' ... ', 12) FROM files_fts WHERE "
                           "files_fts MATCH ?1{} AND +files_fts.rowid IN ({})",
                           SNIPPET_OPEN, SNIPPET_CLOSE, in_range, id_list(mine));
    auto statement = prepare_bound(db, sql, params);
    if (!statement) return std::unexpected(statement.error());
    return sqlite::collect_rows(*statement, [](const sqlite::Statement& row) -> sqlite::SqlResult<Snippet> {
      auto id = row.integer(0);
      if (!id) return std::unexpected(id.error());
      auto text = row.optional_text(1);
      if (!text) return std::unexpected(text.error());
      return Snippet{*id, std::move(*text)};
    });
  };
  auto parts = in_lanes<std::vector<Snippet>>(lanes, ranges.size(), in_lane);
  if (!parts) return std::unexpected(parts.error());
  return joined(std::move(*parts));
}

// Every lane's counted rows, in the scope.
sqlite::SqlResult<std::vector<LaneRows>> count_in_lanes(const SearchLanes& lanes, const std::vector<IdRange>& ranges,
                                                       const std::string& expression, const Filters& filters,
                                                       Scope scope) {
  return in_lanes<LaneRows>(lanes, ranges.size(), [&](std::size_t i, sqlite::Connection& db) {
    return counted_rows(db, expression, ranges[i], filters, scope);
  });
}

// The number of phrases the counted rows were counted for; none when no row was counted.
std::optional<std::size_t> counted_phrases(const std::vector<LaneRows>& counted) {
  for (const auto& lane : counted)
    if (!lane.rows.empty()) return lane.rows.front().counts.phrases.size();
  return std::nullopt;
}

// bm25's collection figures for the query: the table's totals, and per phrase the rows of the
// whole table that hold it, counted range by range. A lone phrase without filters holds exactly
// the rows the counting pass matched.
sqlite::SqlResult<Bm25Figures> figures_in_lanes(const SearchLanes& lanes, const std::vector<IdRange>& ranges,
                                               const std::vector<std::string>& phrases, const Filters& filters,
                                               const std::vector<LaneRows>& counted) {
  auto totals = table_totals(*lanes.connections.front(), fmt::format("{}", fmt::join(phrases, " ")));
  if (!totals) return std::unexpected(totals.error());
  std::vector<std::int64_t> holding;
  if (phrases.size() == 1 && !filters.active()) {
    holding.push_back(0);
    for (const auto& lane : counted) holding[0] += lane.matches;
  } else {
    const auto any_phrase = fmt::format("{}", fmt::join(phrases, " OR "));
    auto parts = in_lanes<std::vector<std::int64_t>>(lanes, ranges.size(), [&](std::size_t i, sqlite::Connection& db) {
      return phrase_rows(db, any_phrase, ranges[i]);
    });
    if (!parts) return std::unexpected(parts.error());
    for (const auto& part : *parts) {
      if (holding.empty()) holding.resize(part.size());
      if (part.empty()) continue;
      if (part.size() != holding.size())
        return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_held answered another number of phrases"});
      for (std::size_t i = 0; i < holding.size(); ++i) holding[i] += part[i];
    }
    // The table drops a phrase of no words from a query of phrases joined by AND, not from one of
    // phrases joined by OR; such a phrase is held by no row.
    if (const auto phrase_count = counted_phrases(counted); phrase_count && holding.size() != *phrase_count)
      std::erase(holding, 0);
  }
  return bm25_figures(*totals, holding);
}

sqlite::SqlResult<std::vector<Candidate>> scored(const std::vector<LaneRows>& counted, const Bm25Figures& figures) {
  std::vector<Candidate> candidates;
  for (const auto& lane : counted)
    for (const auto& row : lane.rows) {
      if (row.counts.phrases.size() != figures.idf.size())
        return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_counts answered another number of phrases"});
      candidates.push_back({row.id, bm25_score(figures, row.counts), row.counts.named});
    }
  return candidates;
}

}  // namespace

void run_lanes_in_turn(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (std::size_t i = 0; i < count; ++i) job(i);
}

sqlite::SqlResult<std::vector<FileHit>> ranked_word_hits(const SearchLanes& lanes, std::string_view query,
                                                         const Filters& filters) {
  const auto phrases = match_phrases(query);
  if (phrases.empty()) return std::vector<FileHit>{};
  const auto expression = fmt::format("{}", fmt::join(phrases, " "));
  auto span = id_span(*lanes.connections.front());
  if (!span) return std::unexpected(span.error());
  if (!*span) return std::vector<FileHit>{};
  const auto ranges = split(**span, lanes.connections.size());

  auto counted = count_in_lanes(lanes, ranges, expression, filters, Scope::Named);
  if (!counted) return std::unexpected(counted.error());
  std::size_t named = 0;
  for (const auto& lane : *counted) named += lane.rows.size();
  // Every named file ranks above every other, so when enough are named the others need no score.
  auto scope = named >= static_cast<std::size_t>(SEARCH_LIMIT) ? Scope::Named : Scope::All;
  std::optional<Bm25Figures> figures;
  std::vector<RankedHit> best;
  for (;;) {
    if (scope == Scope::All) {
      counted = count_in_lanes(lanes, ranges, expression, filters, Scope::All);
      if (!counted) return std::unexpected(counted.error());
    }
    if (!figures) {
      auto made = figures_in_lanes(lanes, ranges, phrases, filters, *counted);
      if (!made) return std::unexpected(made.error());
      figures = std::move(*made);
    }
    auto candidates = scored(*counted, *figures);
    if (!candidates) return std::unexpected(candidates.error());
    auto rows = best_rows(*lanes.connections.front(), std::move(*candidates));
    if (!rows) return std::unexpected(rows.error());
    best = std::move(*rows);
    // Only a full-text row left without its file can leave the named tier short; then score all.
    if (scope == Scope::All || best.size() >= static_cast<std::size_t>(SEARCH_LIMIT)) break;
    scope = Scope::All;
  }

  const auto words = query_words(query);
  std::vector<std::int64_t> wanting;
  for (const auto& ranked : best)
    if (!name_covers_query(words, ranked.hit.name)) wanting.push_back(ranked.hit.id);
  std::vector<FileHit> hits;
  hits.reserve(best.size());
  for (auto& ranked : best) hits.push_back(std::move(ranked.hit));
  if (wanting.empty()) return hits;

  auto found = snippets(lanes, expression, ranges, std::move(wanting));
  if (!found) return std::unexpected(found.error());
  std::unordered_map<std::int64_t, std::optional<std::string>> by_id(std::make_move_iterator(found->begin()),
                                                                      std::make_move_iterator(found->end()));
  for (auto& hit : hits) {
    auto snippet = by_id.find(hit.id);
    if (snippet != by_id.end()) hit.snippet = std::move(snippet->second);
  }
  return hits;
}

}  // namespace kelbo
