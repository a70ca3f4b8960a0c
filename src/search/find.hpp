#pragma once
// The search folder answers the Find view: the search itself, the words of a query, pins and the
// preview.
//
// The one request of the Find view, in three modes: with words, the ranked full-text search;
// with filters only, the filtered list; with neither, the home view (pinned files, pins whose
// file is gone, recent downloads). Reads files, files_fts and pins; writes nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/file_groups.hpp"
#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "index/file_hit.hpp"
#include "state/index_status.hpp"
#include "util/json.hpp"

namespace kelbo {

class AppState;
class SearchReaders;

// Most rows of a word search and of a filtered list.
inline constexpr std::int64_t SEARCH_LIMIT = 200;
// Most recent downloads in the home view, and how far back they reach (30 days).
inline constexpr std::int64_t HOME_RECENT_LIMIT = 100;
inline constexpr std::int64_t HOME_RECENT_WINDOW = 2'592'000;
// Around each matched term of a snippet (U+E000, U+E001); stored text never holds them.
inline constexpr std::string_view SNIPPET_OPEN = "\uE000";
inline constexpr std::string_view SNIPPET_CLOSE = "\uE001";

// The source that stands for every origin label but the four known ones.
inline constexpr std::string_view kOtherSource = "Other";

struct Filters {
  // A file's date is its download time when it has one, else its modification time.
  std::optional<std::int64_t> from;  // at or after
  std::optional<std::int64_t> to;    // before (exclusive)
  std::vector<std::string> kinds;    // any of these kind names
  std::vector<std::string> sources;  // any of these origin labels, "Other" for the unknown ones

  bool active() const { return from || to || !kinds.empty() || !sources.empty(); }
};

struct FindResult {
  std::vector<FileGroup> groups;         // word search or filtered list
  std::vector<FileHit> pinned;           // home view: pinned files in the index, newest pin first
  std::vector<std::string> orphan_pins;  // home view: pinned paths without an index row
  std::vector<FileHit> recent;           // home view: downloads of the last 30 days
  IndexStatus index;
};

// Appends the SQL of the active filters (each clause with its leading blank) and pushes their
// values onto `params`, numbering each placeholder by the list's length after the push. The
// "Other" source is written into the SQL as the list of known labels and never bound.
std::string filter_clauses(const Filters& filters, std::vector<sqlite::Param>& params);

// Pinned paths that have no row in files, newest pin first.
Result<std::vector<std::string>> orphan_pins(sqlite::Connection& db);

// Files downloaded at or after now - HOME_RECENT_WINDOW, newest download first, at most
// HOME_RECENT_LIMIT.
Result<std::vector<FileHit>> recent_downloads(sqlite::Connection& db, std::int64_t now);

// Rows in rank or date order into groups by group key: groups in the order of their best row;
// inside a group the newest modified is `latest` (equal times keep row order); a later row
// goes to `others` when it has latest's size or another name stem, else to `same_name`.
std::vector<FileGroup> group_hits(std::vector<FileHit> rows);

// The body of `find` on one connection: one whose lock the caller holds, or a search reader in
// its snapshot; `index` is left as zero for the caller to fill. `now` (Unix seconds) places the home view's recent window.
Result<FindResult> search_index(sqlite::Connection& db, std::string_view query, const Filters& filters,
                                std::int64_t now);

// True once a newer request has made this one stale; asked while its statements run.
using StaleCheck = std::function<bool()>;

struct FindCall {
  StaleCheck stale;                  // none: never stale
  SearchReaders* readers = nullptr;  // where the search runs; none: the process's own
};

// The command's body, with the replies of search_index, read in a snapshot on the search readers
// (search_readers.hpp: a word search on all of them side by side, the home view and the filtered
// list on the first), or on the locked connection when the readers cannot be opened. A request
// that turns stale stops at its next range, counted row or few thousand steps of SQLite, whichever
// comes first, and fails with the superseded error. While it runs or waits it counts as a search
// under way, for the scan to give way to (worker/give_way.hpp).
Result<FindResult> run_find(const AppState& state, std::string_view query, const Filters& filters, std::int64_t now,
                            const FindCall& call = {});

// {"groups", "pinned", "orphanPins", "recent", "index"}.
Json write_find_result(const FindResult& result);

// object["index"] = the index progress.
void write_index_field(Json& object, const IndexStatus& status);

}  // namespace kelbo
