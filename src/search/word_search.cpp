#include "search/word_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "search/query_words.hpp"

namespace kelbo {
namespace {

struct IdRange {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive
  // False when one range covers every id: a rowid bound slows FTS5 down on prefix terms that its
  // prefix index does not hold, so it is given only where it splits the table.
  bool bounded = true;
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

// Which rows the scoring reads: only the named ones (enough of them pass the filters), or all.
enum class Tier { Named, All };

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

sqlite::SqlResult<std::optional<IdRange>> id_span(sqlite::Connection& db) {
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
  if (!*first || !*last) return std::optional<IdRange>();
  return std::optional<IdRange>(IdRange{**first, **last});
}

// The span cut into at most `lanes` ranges of about equal width, in order.
std::vector<IdRange> split(IdRange span, std::size_t lanes) {
  const auto width = static_cast<std::uint64_t>(span.last - span.first) + 1;
  const auto count = std::max<std::uint64_t>(1, std::min<std::uint64_t>(lanes, width));
  std::vector<IdRange> ranges;
  if (count == 1) return {IdRange{span.first, span.last, false}};
  std::int64_t first = span.first;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto size = width / count + (i < width % count ? 1 : 0);
    ranges.push_back({first, first + static_cast<std::int64_t>(size) - 1});
    first += static_cast<std::int64_t>(size);
  }
  return ranges;
}

// Runs `lane(i, connection)` for every range side by side; the first failure in range order wins.
template <class T, class Lane>
Rows<T> in_lanes(const SearchLanes& lanes, std::size_t count, Lane lane) {
  std::vector<Rows<T>> parts(count);
  lanes.run(count, [&](std::size_t i) { parts[i] = lane(i, *lanes.connections[i]); });
  std::vector<T> all;
  for (auto& part : parts) {
    if (!part) return std::unexpected(std::move(part.error()));
    all.insert(all.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
  }
  return all;
}

// " CROSS JOIN files f ..." and the filters, when there are filters; CROSS JOIN keeps the full-text
// table as the outer loop, so `files` is read only for rows that match.
struct FilteredSource {
  std::string join;
  std::string clauses;
};

FilteredSource filtered_source(const Filters& filters, std::vector<sqlite::Param>& params) {
  if (!filters.active()) return {};
  return {" CROSS JOIN files f ON f.id = files_fts.rowid", filter_clauses(filters, params)};
}

// Parameters ?1 match, then ?2 and ?3 the range when it is bounded.
std::vector<sqlite::Param> range_params(const std::string& match, IdRange range) {
  if (!range.bounded) return {match};
  return {match, range.first, range.last};
}

std::string_view in_range(IdRange range) {
  return range.bounded ? " AND files_fts.rowid >= ?2 AND files_fts.rowid <= ?3" : "";
}

// The files in the range whose name holds every word and that pass the filters, in id order.
Rows<std::int64_t> named_ids(sqlite::Connection& db, const std::string& name_match, IdRange range,
                             const Filters& filters) {
  auto params = range_params(name_match, range);
  auto source = filtered_source(filters, params);
  auto sql = fmt::format("SELECT files_fts.rowid FROM files_fts{} WHERE files_fts MATCH ?1{}{}", source.join,
                         in_range(range), source.clauses);
  auto statement = prepare_bound(db, sql, params);
  if (!statement) return std::unexpected(statement.error());
  return sqlite::collect_rows(*statement, [](const sqlite::Statement& row) { return row.integer(0); });
}

// bm25 of the rows in the range: the given ids only (already filtered), or every matching row
// that passes the filters.
Rows<Candidate> scores(sqlite::Connection& db, const std::string& expression, IdRange range, const Filters& filters,
                       const std::optional<std::span<const std::int64_t>>& only,
                       std::span<const std::int64_t> named) {
  auto params = range_params(expression, range);
  FilteredSource source;
  if (only)
    source.clauses = fmt::format(" AND +files_fts.rowid IN ({})", id_list(*only));
  else
    source = filtered_source(filters, params);
  auto sql = fmt::format("SELECT files_fts.rowid, bm25(files_fts, 20.0, 1.0) FROM files_fts{} WHERE files_fts "
                         "MATCH ?1{}{}",
                         source.join, in_range(range), source.clauses);
  auto statement = prepare_bound(db, sql, params);
  if (!statement) return std::unexpected(statement.error());
  return sqlite::collect_rows(*statement, [&](const sqlite::Statement& row) -> sqlite::SqlResult<Candidate> {
    auto id = row.integer(0);
    if (!id) return std::unexpected(id.error());
    auto score = row.real(1);
    if (!score) return std::unexpected(score.error());
    return Candidate{*id, *score, std::ranges::binary_search(named, *id)};
  });
}

// The ids of `sorted` (ascending) that fall in the range.
std::span<const std::int64_t> ids_in(std::span<const std::int64_t> sorted, IdRange range) {
  auto begin = std::ranges::lower_bound(sorted, range.first);
  auto end = std::ranges::upper_bound(sorted, range.last);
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
  return in_lanes<Snippet>(lanes, ranges.size(), [&](std::size_t i, sqlite::Connection& db) -> Rows<Snippet> {
    auto mine = ids_in(ids, ranges[i]);
    if (mine.empty()) return std::vector<Snippet>{};
    // Where the table is split, the narrowest range that holds them: the full-text table skips the rest.
    const IdRange narrowed{mine.front(), mine.back(), ranges[i].bounded};
    auto params = range_params(expression, narrowed);
    auto sql = fmt::format("SELECT rowid, snippet(files_fts, 1, '{}', '{}', ' ... ', 12) FROM files_fts WHERE "
                           "files_fts MATCH ?1{} AND +files_fts.rowid IN ({})",
                           SNIPPET_OPEN, SNIPPET_CLOSE, in_range(narrowed), id_list(mine));
    auto statement = prepare_bound(db, sql, params);
    if (!statement) return std::unexpected(statement.error());
    return sqlite::collect_rows(*statement, [](const sqlite::Statement& row) -> sqlite::SqlResult<Snippet> {
      auto id = row.integer(0);
      if (!id) return std::unexpected(id.error());
      auto text = row.optional_text(1);
      if (!text) return std::unexpected(text.error());
      return Snippet{*id, std::move(*text)};
    });
  });
}

}  // namespace

void run_lanes_in_turn(std::size_t count, const std::function<void(std::size_t)>& job) {
  for (std::size_t i = 0; i < count; ++i) job(i);
}

sqlite::SqlResult<std::vector<FileHit>> ranked_word_hits(const SearchLanes& lanes, const std::string& expression,
                                                         std::string_view query, const Filters& filters) {
  auto span = id_span(*lanes.connections.front());
  if (!span) return std::unexpected(span.error());
  if (!*span) return std::vector<FileHit>{};
  const auto ranges = split(**span, lanes.connections.size());

  const auto name_match = fmt::format("name : ({})", expression);
  auto named = in_lanes<std::int64_t>(lanes, ranges.size(), [&](std::size_t i, sqlite::Connection& db) {
    return named_ids(db, name_match, ranges[i], filters);
  });
  if (!named) return std::unexpected(named.error());

  // Every named file ranks above every other, so when enough are named the others need no score.
  auto tier = named->size() >= static_cast<std::size_t>(SEARCH_LIMIT) ? Tier::Named : Tier::All;
  std::vector<RankedHit> best;
  for (;;) {
    // Scoring every match is done in one unbounded pass: each lane would count every phrase over the
    // whole table again for bm25, and a rowid bound slows the prefix terms down (measured: two words,
    // p95 2.2 s in eight lanes against 0.4 s in one).
    const auto scoring_ranges = tier == Tier::All ? std::vector<IdRange>{{(**span).first, (**span).last, false}} : ranges;
    auto candidates = in_lanes<Candidate>(lanes, scoring_ranges.size(), [&](std::size_t i, sqlite::Connection& db) -> Rows<Candidate> {
      if (tier == Tier::All) return scores(db, expression, scoring_ranges[i], filters, std::nullopt, *named);
      auto mine = ids_in(*named, scoring_ranges[i]);
      if (mine.empty()) return std::vector<Candidate>{};
      return scores(db, expression, scoring_ranges[i], filters, mine, *named);
    });
    if (!candidates) return std::unexpected(candidates.error());
    auto rows = best_rows(*lanes.connections.front(), std::move(*candidates));
    if (!rows) return std::unexpected(rows.error());
    best = std::move(*rows);
    // Only a full-text row left without its file can leave the named tier short; then score all.
    if (tier == Tier::All || best.size() >= static_cast<std::size_t>(SEARCH_LIMIT)) break;
    tier = Tier::All;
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
