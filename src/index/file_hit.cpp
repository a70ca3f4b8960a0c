/*
 * Carries an indexed file from a query row to the JSON form the page receives. The two collect
 * functions hand each row to file_hit_from_row, which reads by position, so the order in
 * kFileHitColumns and the numbers used here must change together. write_file_hit then builds the
 * object from the finished struct.
 */
#include "index/file_hit.hpp"

namespace kelbo {
namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

sqlite::SqlResult<FileHit> file_hit_from_row(const sqlite::Statement& row, std::optional<std::string> snippet) {
  FileHit hit;
  // Gathers the outcome of the reads, which is looked at once after the last of them. Until then
  // `hit` may be only partly filled.
  sqlite::ColumnReads check;
  // SQLite has neither unsigned nor boolean columns, so these three are read as signed integers
  // and converted once the reads have succeeded.
  std::int64_t size = 0;
  std::int64_t pinned = 0;
  std::int64_t program = 0;
  check(row.integer(0), hit.id);
  check(row.text(1), hit.path);
  check(row.text(2), hit.parent);
  check(row.text(3), hit.name);
  check(row.text(4), hit.ext);
  check(row.text(5), hit.kind);
  check(row.integer(6), size);
  check(row.integer(7), hit.modified);
  check(row.optional_text(8), hit.origin_label);
  check(row.optional_integer(9), hit.downloaded_at);
  check(row.text(10), hit.group_key);
  check(row.integer(11), pinned);
  check(row.integer(12), program);
  if (check.failure()) return std::unexpected(*check.failure());
  hit.size = static_cast<std::uint64_t>(size);
  hit.pinned = pinned != 0;
  hit.program = program != 0;
  hit.snippet = std::move(snippet);
  return hit;
}

sqlite::SqlResult<std::vector<FileHit>> collect_file_hits(sqlite::Statement& query) {
  return sqlite::collect_rows(query, [](const sqlite::Statement& row) { return file_hit_from_row(row, std::nullopt); });
}

sqlite::SqlResult<std::vector<FileHit>> collect_file_hits_with_snippets(sqlite::Statement& query) {
  return sqlite::collect_rows(query, [](const sqlite::Statement& row) -> sqlite::SqlResult<FileHit> {
    // There are two layers here: the outer one is a failed read, which ends the collection, and
    // the inner one is a null snippet, which is a normal value.
    auto snippet = row.optional_text(13);
    if (!snippet) return std::unexpected(std::move(snippet.error()));
    return file_hit_from_row(row, std::move(*snippet));
  });
}

Json write_file_hit(const FileHit& hit) {
  Json out = Json::object();
  out["id"] = hit.id;
  out["path"] = hit.path;
  out["parent"] = hit.parent;
  out["name"] = hit.name;
  out["ext"] = hit.ext;
  out["kind"] = hit.kind;
  out["size"] = hit.size;
  out["modified"] = hit.modified;
  out["originLabel"] = or_null(hit.origin_label);
  out["downloadedAt"] = or_null(hit.downloaded_at);
  out["groupKey"] = hit.group_key;
  out["snippet"] = or_null(hit.snippet);
  out["pinned"] = hit.pinned;
  out["program"] = hit.program;
  return out;
}

void write_file_hit_list(Json& object, std::string_view key, const std::vector<FileHit>& hits) {
  Json list = Json::array();
  for (const auto& hit : hits) list.push_back(write_file_hit(hit));
  object[std::string(key)] = std::move(list);
}

}  // namespace kelbo
