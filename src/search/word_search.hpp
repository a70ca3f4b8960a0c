#pragma once
// The ranked word search. The ranking: files whose name holds every word first ("named"), then by
// bm25 with the name weighted 20 to 1 (better first), then newest modified, then lowest id (the
// order in which the full-text table hands out equal rows); at most SEARCH_LIMIT hits.
//
// The ranking is by the query's first kMostSearchWords words; a row is counted only when it holds
// every further word as well (search/query_words.hpp).
//
// It does the least work that still gives that exact ranking. A query of two or three words, with
// no filters, is counted in one pass of its words joined by OR: every row that holds all of them
// gets the instances of each word in its name and its text, and on the way the pass counts the
// rows that hold each word, which bm25 needs. Otherwise one pass counts, for every named file that
// passes the filters, the instances of each word; when at least SEARCH_LIMIT are named only they
// are scored, else a second pass counts every match. Each counted row's length comes from the
// table's row sizes, read in id order. The scores are bm25's own arithmetic on those counts
// (search/bm25.hpp). `files` is read only for the rows that can make the cut, and snippets are
// made only for the final rows whose name does not already show every word, in one pass of the
// full-text table.
//
// The id span of `files` is cut into rowid ranges, two per lane (the outer ends open, so that every
// row of the full-text table is in one), and each lane takes the next range not yet taken and
// works on it with a connection of its own, side by side. bm25's collection figures (row count,
// average length, rows holding each word) are the whole table's: the totals are read once and the
// rows per word are summed over the ranges, so a row scores exactly as it would in one query over
// the whole table. The lanes must read one and the same state of the database (their caller's
// concern).

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "index/file_hit.hpp"
#include "search/find.hpp"

namespace kelbo {

// Runs job(0) .. job(count - 1) and returns when all have ended; side by side or one after another.
using RunLanes = std::function<void(std::size_t count, const std::function<void(std::size_t)>& job)>;

// One after another on the calling thread.
void run_lanes_in_turn(std::size_t count, const std::function<void(std::size_t)>& job);

struct SearchLanes {
  std::span<sqlite::Connection* const> connections;  // at least one; the first also reads `files`
  RunLanes run = run_lanes_in_turn;
  // Asked before every range of every pass and at every row counted; once it answers true the
  // search ends with SQLITE_INTERRUPT. None: never.
  StaleCheck stop;
};

// The hits of the query's words in rank order, their snippets set where
// the name does not cover the query (markers included; white-space-only snippets are the caller's
// to drop). A failure is the database's own; the caller maps it.
sqlite::SqlResult<std::vector<FileHit>> ranked_word_hits(const SearchLanes& lanes, std::string_view query,
                                                         const Filters& filters);

}  // namespace kelbo
