#include "search/word_search.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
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

// The most phrases a search counts in one pass of the phrases joined by OR (see ranked_word_hits).
constexpr std::size_t kMostPhrasesInOnePass = 3;

// Ranges per lane when the search runs side by side: a lane that the machine's other work holds up
// leaves its second range to a lane that is done, at the cost of setting up one more statement.
constexpr std::size_t kRangesPerLane = 2;

// The span cut into at most `count` ranges of about equal width, in order, the outer ends open.
std::vector<IdRange> split(IdSpan span, std::size_t count_wanted) {
  const auto width = static_cast<std::uint64_t>(span.last - span.first) + 1;
  const auto count = std::max<std::uint64_t>(1, std::min<std::uint64_t>(count_wanted, width));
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

bool stopped(const SearchLanes& lanes) { return lanes.stop && lanes.stop(); }

sqlite::Error interrupted() { return sqlite::Error{SQLITE_INTERRUPT, "interrupted"}; }

// Runs `lane(i, connection)` for ranges 0 .. count - 1, the lanes side by side, each taking the next
// range not yet taken; the first failure in range order wins.
template <class T, class Lane>
sqlite::SqlResult<std::vector<T>> in_lanes(const SearchLanes& lanes, std::size_t count, Lane lane) {
  std::vector<sqlite::SqlResult<T>> parts(count);
  std::atomic<std::size_t> next{0};
  lanes.run(std::min(count, lanes.connections.size()), [&](std::size_t i) {
    for (std::size_t range; (range = next++) < count;)
      parts[range] = stopped(lanes) ? std::unexpected(interrupted()) : lane(range, *lanes.connections[i]);
  });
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

// Each counted row's length, read in one pass over the rows in id order.
sqlite::SqlResult<void> add_lengths(sqlite::Connection& db, CountSink& sink) {
  std::vector<std::int64_t> ids;
  ids.reserve(sink.rows.size());
  for (const auto& row : sink.rows) ids.push_back(row.id);
  if (!std::ranges::is_sorted(ids))
    return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "the full-text table gave its rows out of order"});
  auto lengths = row_lengths(db, ids);
  if (!lengths) return std::unexpected(lengths.error());
  for (std::size_t i = 0; i < sink.rows.size(); ++i) sink.rows[i].tokens = (*lengths)[i];
  return {};
}

// The rows of the range that hold every further word (query_words.hpp), as a condition on the
// rows the counting statement reads: the list is made once per statement, and the plus keeps
// SQLite from running the counting statement's own full-text query again for each of its rows.
std::string further_clause(const std::optional<std::string>& further, const IdRange& range,
                           std::vector<sqlite::Param>& params) {
  if (!further) return {};
  // Inside the sub-query, files_fts names its own reading of the table.
  const auto expression = sqlite::push_param(params, *further);
  return fmt::format(" AND +files_fts.rowid IN (SELECT rowid FROM files_fts WHERE files_fts MATCH {}{})", expression,
                     range_clause(range, params));
}

// The counts of the rows in the range that match, hold the further words and pass the filters, as
// the scope says (db/fts_counts.hpp), with the lengths of the counted rows. CROSS JOIN keeps the
// full-text table as the outer loop, so `files` is read only for rows that match, and the counting
// function runs only for rows that pass.
sqlite::SqlResult<CountSink> counted_rows(sqlite::Connection& db, const std::string& expression,
                                          const std::optional<std::string>& further, const IdRange& range,
                                          const Filters& filters, CountScope scope, const StaleCheck& stop) {
  CountSink sink{.scope = scope, .stop = &stop};
  std::vector<sqlite::Param> params{expression};
  const auto sink_param = sqlite::push_param(params, count_sink_param(sink));
  const auto in_range = range_clause(range, params);
  const auto holding_further = further_clause(further, range, params);
  std::string join;
  std::string filter_text;
  if (filters.active()) {
    join = " CROSS JOIN files f ON f.id = files_fts.rowid";
    filter_text = filter_clauses(filters, params);
  }
  auto sql = fmt::format("SELECT fts_counts(files_fts, {}) FROM files_fts{} WHERE files_fts MATCH ?1{}{}{}", sink_param,
                         join, in_range, holding_further, filter_text);
  auto statement = prepare_bound(db, sql, params);
  if (!statement) return std::unexpected(statement.error());
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
  }
  if (auto added = add_lengths(db, sink); !added) return std::unexpected(added.error());
  return sink;
}

// The totals are the table's whatever the query, so they are read on its first row rather than on a
// match, which would cost the setting up of the query's terms once more.
sqlite::SqlResult<TableTotals> table_totals(sqlite::Connection& db) {
  auto statement = db.prepare("SELECT fts_totals(files_fts) FROM files_fts LIMIT 1");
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

// A candidate with the modified time of its row in `files`.
struct Dated {
  Candidate candidate;
  std::int64_t modified = 0;
};

bool ranks_before(const Dated& a, const Dated& b) {
  if (a.candidate.named != b.candidate.named) return a.candidate.named;
  if (a.candidate.score != b.candidate.score) return a.candidate.score < b.candidate.score;
  if (a.modified != b.modified) return a.modified > b.modified;
  return a.candidate.id < b.candidate.id;
}

Rows<FileHit> file_rows(sqlite::Connection& db, std::span<const std::int64_t> ids) {
  auto sql = fmt::format("SELECT {} {} WHERE f.id IN ({})", kFileHitColumns, kFileHitJoin, id_list(ids));
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  return collect_file_hits(*statement);
}

// Moves the best `wanted` candidates of `rest` to its front, with every other candidate that ties
// with the last of them on (named, score), and answers how many that is. A selection, not a sort:
// a search may score tens of thousands of candidates for 200 places.
std::size_t select_best(std::span<Candidate> rest, std::size_t wanted) {
  if (rest.size() <= wanted) return rest.size();
  std::ranges::nth_element(rest, rest.begin() + static_cast<std::ptrdiff_t>(wanted - 1), ranks_before_by_score);
  const Candidate& last = rest[wanted - 1];
  auto tied = std::ranges::partition(rest.subspan(wanted), [&](const Candidate& c) {
    return c.named == last.named && c.score == last.score;
  });
  return static_cast<std::size_t>(tied.begin() - rest.begin());
}

// The candidates that have a row in `files`, with its modified time.
Rows<Dated> dated(sqlite::Connection& db, std::span<const Candidate> candidates) {
  std::unordered_map<std::int64_t, const Candidate*> by_id;
  std::vector<std::int64_t> ids;
  for (const auto& candidate : candidates) {
    ids.push_back(candidate.id);
    by_id.emplace(candidate.id, &candidate);
  }
  auto statement = db.prepare(fmt::format("SELECT id, modified FROM files WHERE id IN ({})", id_list(ids)));
  if (!statement) return std::unexpected(statement.error());
  return sqlite::collect_rows(*statement, [&](const sqlite::Statement& row) -> sqlite::SqlResult<Dated> {
    auto id = row.integer(0);
    if (!id) return std::unexpected(id.error());
    auto modified = row.integer(1);
    if (!modified) return std::unexpected(modified.error());
    return Dated{*by_id.at(*id), *modified};
  });
}

// The best SEARCH_LIMIT candidates with their rows. Only the candidates whose (named, score) can
// still make the cut are dated from `files`: whole groups of equal scores, so that the newest-first
// tie-break sees every row it must (a group can hold thousands of alike names); then only the
// winners' rows are read. A candidate without a row in `files` is passed over.
Rows<RankedHit> best_rows(sqlite::Connection& db, std::vector<Candidate> candidates) {
  std::vector<Dated> kept;
  std::span<Candidate> rest(candidates);
  while (kept.size() < static_cast<std::size_t>(SEARCH_LIMIT) && !rest.empty()) {
    const auto end = select_best(rest, static_cast<std::size_t>(SEARCH_LIMIT) - kept.size());
    auto found = dated(db, rest.first(end));
    if (!found) return std::unexpected(found.error());
    kept.insert(kept.end(), found->begin(), found->end());
    rest = rest.subspan(end);
  }
  std::ranges::sort(kept, ranks_before);
  if (kept.size() > static_cast<std::size_t>(SEARCH_LIMIT)) kept.resize(static_cast<std::size_t>(SEARCH_LIMIT));

  std::vector<std::int64_t> ids;
  for (const auto& winner : kept) ids.push_back(winner.candidate.id);
  auto rows = file_rows(db, ids);
  if (!rows) return std::unexpected(rows.error());
  std::unordered_map<std::int64_t, FileHit> by_id;
  for (auto& row : *rows) by_id.emplace(row.id, std::move(row));
  std::vector<RankedHit> best;
  for (const auto& winner : kept) {
    auto row = by_id.find(winner.candidate.id);
    if (row != by_id.end()) best.push_back({winner.candidate, std::move(row->second)});
  }
  return best;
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
sqlite::SqlResult<std::vector<CountSink>> count_in_lanes(const SearchLanes& lanes, const std::vector<IdRange>& ranges,
                                                        const std::string& expression,
                                                        const std::optional<std::string>& further,
                                                        const Filters& filters, CountScope scope) {
  return in_lanes<CountSink>(lanes, ranges.size(), [&](std::size_t i, sqlite::Connection& db) {
    return counted_rows(db, expression, further, ranges[i], filters, scope, lanes.stop);
  });
}

// Per phrase, the rows of every lane that hold it.
sqlite::SqlResult<std::vector<std::int64_t>> holding_in_all(const std::vector<CountSink>& lanes) {
  std::vector<std::int64_t> holding;
  for (const auto& lane : lanes) {
    if (lane.matches == 0) continue;
    if (holding.empty()) holding.resize(lane.holding.size());
    if (lane.holding.size() != holding.size())
      return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_counts answered another number of phrases"});
    for (std::size_t i = 0; i < holding.size(); ++i) holding[i] += lane.holding[i];
  }
  return holding;
}

// bm25's collection figures for the query: the table's totals, and per phrase the rows of the whole
// table that hold it.
sqlite::SqlResult<Bm25Figures> figures_of(sqlite::Connection& db, const std::vector<std::int64_t>& holding) {
  auto totals = table_totals(db);
  if (!totals) return std::unexpected(totals.error());
  return bm25_figures(*totals, holding);
}

// Per phrase, the rows in the range that hold it: a count of each phrase's own match, which FTS5
// answers from its lists of rows, without reading where in a row the phrase stands.
Rows<std::int64_t> phrase_counts(sqlite::Connection& db, const std::vector<std::string>& phrases, const IdRange& range) {
  std::vector<std::int64_t> counts;
  for (const auto& phrase : phrases) {
    std::vector<sqlite::Param> params{phrase};
    const auto in_range = range_clause(range, params);
    auto statement = prepare_bound(
        db, fmt::format("SELECT count(*) FROM files_fts WHERE files_fts MATCH ?1{}", in_range), params);
    if (!statement) return std::unexpected(statement.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    auto count = statement->integer(0);
    if (!count) return std::unexpected(count.error());
    counts.push_back(*count);
  }
  return counts;
}

// The figures when the rows were counted with the phrases joined by AND: a lone phrase without
// filters or further words holds exactly the rows the counting pass matched; otherwise each
// phrase's rows are counted over the whole table.
sqlite::SqlResult<Bm25Figures> figures_in_lanes(const SearchLanes& lanes, const std::vector<IdRange>& ranges,
                                               const std::vector<std::string>& phrases, bool further,
                                               const Filters& filters, const std::vector<CountSink>& counted) {
  std::vector<std::int64_t> holding(phrases.size(), 0);
  if (phrases.size() == 1 && !further && !filters.active()) {
    for (const auto& lane : counted) holding[0] += lane.matches;
  } else {
    auto parts = in_lanes<std::vector<std::int64_t>>(lanes, ranges.size(), [&](std::size_t i, sqlite::Connection& db) {
      return phrase_counts(db, phrases, ranges[i]);
    });
    if (!parts) return std::unexpected(parts.error());
    for (const auto& part : *parts)
      for (std::size_t i = 0; i < holding.size(); ++i) holding[i] += part[i];
  }
  // A phrase of no words at all is held by no row, and FTS5 leaves it out of the phrases joined by
  // AND that the rows were counted for (the rows that were counted hold every other phrase).
  const auto counted_phrases = std::ranges::find_if(counted, [](const CountSink& lane) { return !lane.rows.empty(); });
  if (counted_phrases != counted.end() && counted_phrases->phrases != holding.size()) std::erase(holding, 0);
  return figures_of(*lanes.connections.front(), holding);
}

sqlite::SqlResult<std::vector<Candidate>> scored(const std::vector<CountSink>& counted, const Bm25Figures& figures) {
  std::vector<Candidate> candidates;
  for (const auto& lane : counted) {
    if (!lane.rows.empty() && lane.phrases != figures.idf.size())
      return std::unexpected(sqlite::Error{SQLITE_MISMATCH, "fts_counts met another number of phrases"});
    for (std::size_t i = 0; i < lane.rows.size(); ++i)
      candidates.push_back(
          {lane.rows[i].id, bm25_score(figures, lane.counts_of(i), lane.rows[i].tokens), lane.rows[i].named});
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
  // Words past those the search ranks by: rows are counted only when they hold these too.
  const auto further = further_expression(query);
  auto span = id_span(*lanes.connections.front());
  if (!span) return std::unexpected(span.error());
  if (!*span) return std::vector<FileHit>{};
  const auto lane_count = lanes.connections.size();
  const auto ranges = split(**span, lane_count == 1 ? 1 : lane_count * kRangesPerLane);

  std::vector<RankedHit> best;
  if (phrases.size() > 1 && phrases.size() <= kMostPhrasesInOnePass && !filters.active()) {
    // One pass of the phrases joined by OR counts the rows that hold every phrase and, on the way,
    // the rows that hold each one, which bm25's figures need: a query of a few words reads the
    // table once, not three times. With more words the rows that hold any of them come close to
    // the whole table while those that hold all are few, so those are found first.
    const auto any_phrase = fmt::format("{}", fmt::join(phrases, " OR "));
    // So few words leave none past those ranked by.
    auto counted = count_in_lanes(lanes, ranges, any_phrase, std::nullopt, filters, CountScope::Held);
    if (!counted) return std::unexpected(counted.error());
    auto holding = holding_in_all(*counted);
    if (!holding) return std::unexpected(holding.error());
    auto figures = figures_of(*lanes.connections.front(), *holding);
    if (!figures) return std::unexpected(figures.error());
    auto candidates = scored(*counted, *figures);
    if (!candidates) return std::unexpected(candidates.error());
    auto rows = best_rows(*lanes.connections.front(), std::move(*candidates));
    if (!rows) return std::unexpected(rows.error());
    best = std::move(*rows);
  } else {
    auto counted = count_in_lanes(lanes, ranges, expression, further, filters, CountScope::Named);
    if (!counted) return std::unexpected(counted.error());
    std::size_t named = 0;
    for (const auto& lane : *counted) named += lane.rows.size();
    // Every named file ranks above every other, so when enough are named the others need no score.
    auto scope = named >= static_cast<std::size_t>(SEARCH_LIMIT) ? CountScope::Named : CountScope::All;
    std::optional<Bm25Figures> figures;
    for (;;) {
      if (scope == CountScope::All) {
        counted = count_in_lanes(lanes, ranges, expression, further, filters, CountScope::All);
        if (!counted) return std::unexpected(counted.error());
      }
      // No match (as while a word is being typed): no hits, and no figures to read for them.
      if (std::ranges::all_of(*counted, [](const CountSink& lane) { return lane.rows.empty(); })) break;
      if (!figures) {
        auto made = figures_in_lanes(lanes, ranges, phrases, further.has_value(), filters, *counted);
        if (!made) return std::unexpected(made.error());
        figures = std::move(*made);
      }
      auto candidates = scored(*counted, *figures);
      if (!candidates) return std::unexpected(candidates.error());
      auto rows = best_rows(*lanes.connections.front(), std::move(*candidates));
      if (!rows) return std::unexpected(rows.error());
      best = std::move(*rows);
      // Only a full-text row left without its file can leave the named tier short; then score all.
      if (scope == CountScope::All || best.size() >= static_cast<std::size_t>(SEARCH_LIMIT)) break;
      scope = CountScope::All;
    }
  }

  const auto words = search_words(query);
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
