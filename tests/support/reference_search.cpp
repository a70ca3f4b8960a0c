/*
 * Answers searches with one plain SQL statement each, giving results that other search code can be
 * compared with. Both functions collect values in params while they build the SQL text, so the
 * order of the pushes decides the placeholder numbers. The rows then go through group_hits to form
 * the reply, and database errors come back through db_read_error.
 */
#include "support/reference_search.hpp"

#include <fmt/format.h>

#include "search/query_words.hpp"
#include "text/words.hpp"

namespace kelbo::testing {

Result<FindResult> reference_word_search(sqlite::Connection& db, std::string_view query, const Filters& filters) {
  auto expression = match_expression(query);
  if (!expression) return fail(ErrorCode::Validation, "the reference search needs words");
  std::vector<sqlite::Param> params;
  // ?1 and ?2 are fixed in the SQL below, so these two go first. ?1 restricts the match to the
  // name column; ?2 matches any indexed column.
  params.emplace_back(fmt::format("name : ({})", *expression));
  params.emplace_back(*expression);
  // Words past those ranked by: a condition on the rows, which bm25 of the ranked words leaves alone.
  std::string further_text;
  if (auto further = further_expression(query))
    further_text = fmt::format(" AND f.id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH {})",
                               sqlite::push_param(params, *further));
  auto filter_text = further_text + filter_clauses(filters, params);
  // Pushed last, so params.size() is the limit's own number: ?3 when neither further words nor
  // filters add a value.
  params.emplace_back(SEARCH_LIMIT);
  // The inner query ranks and cuts to the limit, so snippets are made only for rows that are kept.
  // Name matches come first; then score ascending, since bm25 gives better matches lower values,
  // with the first column weighing 20 times the second. The outer query repeats MATCH because
  // snippet() needs a full-text match to work on, and ORDER BY because a join doesn't promise to
  // keep the inner order.
  auto sql = fmt::format(
      "WITH hits AS (SELECT f.id AS id, (f.id IN (SELECT rowid FROM files_fts WHERE files_fts MATCH ?1)) AS named, "
      "bm25(files_fts, 20.0, 1.0) AS score, f.modified AS modified FROM files f JOIN files_fts ON files_fts.rowid = "
      "f.id WHERE files_fts MATCH ?2{} ORDER BY named DESC, score, modified DESC LIMIT ?{}) SELECT {}, "
      "snippet(files_fts, 1, '{}', '{}', ' ... ', 12) {} JOIN hits ON hits.id = f.id JOIN files_fts ON "
      "files_fts.rowid = f.id AND files_fts MATCH ?2 ORDER BY hits.named DESC, hits.score, hits.modified DESC",
      filter_text, params.size(), kFileHitColumns, SNIPPET_OPEN, SNIPPET_CLOSE, kFileHitJoin);
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(db_read_error(statement.error()));
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
  auto rows = collect_file_hits_with_snippets(*statement);
  if (!rows) return std::unexpected(db_read_error(rows.error()));
  auto words = search_words(query);
  for (auto& hit : *rows) {
    if (!hit.snippet) continue;
    // A snippet goes when it is only white space or when the file's name already covers the query.
    if (split_white_space(*hit.snippet).empty() || name_covers_query(words, hit.name)) hit.snippet.reset();
  }
  FindResult result;
  result.groups = group_hits(std::move(*rows));
  return result;
}

Result<FindResult> reference_filtered_list(sqlite::Connection& db, const Filters& filters) {
  std::vector<sqlite::Param> params;
  auto filter_text = filter_clauses(filters, params);
  params.emplace_back(SEARCH_LIMIT);
  // NOT INDEXED keeps SQLite from using an index on files. "WHERE 1 = 1" lets the filter text
  // follow as further conditions, or be empty. A file without a download date sorts by its
  // modification date.
  auto sql = fmt::format(
      "SELECT {} FROM files f NOT INDEXED LEFT JOIN pins p ON p.path = f.path WHERE 1 = 1{} ORDER BY "
      "COALESCE(f.downloaded_at, f.modified) DESC LIMIT ?{}",
      kFileHitColumns, filter_text, params.size());
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(db_read_error(statement.error()));
  if (auto bound = statement->bind_all(params); !bound) return std::unexpected(db_read_error(bound.error()));
  auto rows = collect_file_hits(*statement);
  if (!rows) return std::unexpected(db_read_error(rows.error()));
  FindResult result;
  result.groups = group_hits(std::move(*rows));
  return result;
}

}  // namespace kelbo::testing
