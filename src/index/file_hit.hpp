#pragma once
// The file row the page receives for every indexed file (search hits, pinned and recent files,
// copies, clean-up suggestions): the columns every such query selects, the reader of one row and
// its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "util/json.hpp"

namespace kelbo {

struct FileHit {
  std::int64_t id = 0;
  std::string path;
  std::string parent;
  std::string name;
  std::string ext;
  std::string kind;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::optional<std::string> origin_label;
  std::optional<std::int64_t> downloaded_at;
  std::string group_key;
  std::optional<std::string> snippet;
  bool pinned = false;
  // A compiled program or a script without a program extension (the index's program fact).
  bool program = false;
};

// Every query that answers file rows selects these thirteen columns first (it may add its own
// after them, as search adds its snippet) from this join, then adds WHERE, ORDER BY, LIMIT.
inline constexpr std::string_view kFileHitColumns =
    "f.id, f.path, f.parent, f.name, f.ext, f.kind, f.size, f.modified, f.origin_label, f.downloaded_at, "
    "f.group_key, (p.path IS NOT NULL), f.program";
inline constexpr std::string_view kFileHitJoin = "FROM files f LEFT JOIN pins p ON p.path = f.path";

// Reads columns 0 to 12 of the current row. A value of the wrong type (a NULL group key, text
// where a number belongs) fails the whole row; the caller maps it with db_read_error.
sqlite::SqlResult<FileHit> file_hit_from_row(const sqlite::Statement& row, std::optional<std::string> snippet);

// Steps a prepared (and bound) query whose columns begin with kFileHitColumns to its end, every row
// without a snippet; the first failing step or row ends it with that failure.
sqlite::SqlResult<std::vector<FileHit>> collect_file_hits(sqlite::Statement& query);

// The same for search rows, whose fourteenth column is the snippet (text or null).
sqlite::SqlResult<std::vector<FileHit>> collect_file_hits_with_snippets(sqlite::Statement& query);

// The fourteen keys in their fixed order; absent values are null, never left out.
Json write_file_hit(const FileHit& hit);

// object[key] = the hits as an array, in list order.
void write_file_hit_list(Json& object, std::string_view key, const std::vector<FileHit>& hits);

}  // namespace kelbo
