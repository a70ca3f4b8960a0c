#include "db/fts_counts.hpp"

#include <cstring>

namespace kelbo {
namespace {

// The blobs are plain arrays of native 64-bit integers: they never leave the process.
using Cell = sqlite3_int64;

constexpr const char* kSinkType = "kelbo_count_sink";
// fts_totals: [rows, tokens].
constexpr std::size_t kTotalsCells = 2;
constexpr int kColumns = 2;

void answer_cells(sqlite3_context* context, std::span<const Cell> cells) {
  sqlite3_result_blob(context, cells.data(), static_cast<int>(cells.size_bytes()), SQLITE_TRANSIENT);
}

// One of SQLite's variable-length integers (7 bits a byte, the high bit set on every byte but the
// last, the ninth byte whole), taken off the front of `bytes`.
std::optional<std::uint64_t> take_varint(std::span<const unsigned char>& bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 9; ++i) {
    const unsigned char byte = bytes[i];
    value = i == 8 ? (value << 8) | byte : (value << 7) | (byte & 0x7F);
    if (i == 8 || (byte & 0x80) == 0) {
      bytes = bytes.subspan(i + 1);
      return value;
    }
  }
  return std::nullopt;
}

// The instances of a phrase in the current row, in the name and in the text, from an iterator just
// set up by xPhraseFirst (which has read the first instance: `column`, -1 for none).
PhraseCounts instances_by_api(const Fts5ExtensionApi* api, Fts5Context* fts, Fts5PhraseIter iter, int column) {
  PhraseCounts counts;
  for (int offset = 0; column >= 0; api->xPhraseNext(fts, &iter, &column, &offset))
    ++(column == static_cast<int>(FtsColumn::Name) ? counts.in_name : counts.in_content);
  return counts;
}

// The same, read from the bytes of the position list the iterator walks: a varint per instance (its
// offset from the one before, plus 2), and where the column changes the byte 1 and the column's
// number. xPhraseNext makes an indirect call and a decoding per instance, and counting is most of
// a search for a common word (a text may hold "the" hundreds of times); this loop takes a few
// instructions per instance.
PhraseCounts instances_by_bytes(const Fts5PhraseIter& iter, int column) {
  PhraseCounts counts;
  if (column < 0) return counts;
  auto count_one = [&] { ++(column == static_cast<int>(FtsColumn::Name) ? counts.in_name : counts.in_content); };
  count_one();
  const unsigned char* at = iter.a;
  auto skip_varint = [&] {
    while (at < iter.b && (*at & 0x80) != 0) ++at;
    ++at;
  };
  while (at < iter.b) {
    if (*at == 1) {
      ++at;
      std::span<const unsigned char> rest(at, static_cast<std::size_t>(iter.b - at));
      auto number = take_varint(rest);
      if (!number) break;
      column = static_cast<int>(*number);
      at = rest.data();
    }
    skip_varint();
    count_one();
  }
  return counts;
}

// The bytes of the iterator are not part of FTS5's contract, so each statement walks its first
// rows both ways and keeps to the API when the two ever differ.
constexpr std::int64_t kRowsWalkedBothWays = 16;

PhraseCounts instances(const Fts5ExtensionApi* api, Fts5Context* fts, CountSink& sink, const Fts5PhraseIter& iter,
                       int column) {
  if (sink.walk_bytes && sink.rows.size() >= kRowsWalkedBothWays) return instances_by_bytes(iter, column);
  auto counted = instances_by_api(api, fts, iter, column);
  if (sink.walk_bytes) {
    auto read = instances_by_bytes(iter, column);
    sink.walk_bytes = read.in_name == counted.in_name && read.in_content == counted.in_content;
  }
  return counted;
}

void row_counts(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                sqlite3_value** argv) {
  auto* sink = argc > 0 ? static_cast<CountSink*>(sqlite3_value_pointer(argv[0], kSinkType)) : nullptr;
  if (!sink) return sqlite3_result_error(context, "fts_counts needs its sink", -1);
  // Between two rows, not only every few thousand steps of SQLite: a row of a long query can take long.
  if (sink->stop && *sink->stop && (*sink->stop)()) return sqlite3_result_error_code(context, SQLITE_INTERRUPT);
  const bool held_scope = sink->scope == CountScope::Held;
  const sqlite3_int64 rowid = api->xRowid(fts);
  const int phrases = api->xPhraseCount(fts);
  // A phrase of no words is left out of the held scope (FTS5 has already left it out of the others).
  auto counts_phrase = [&](int phrase) { return !held_scope || api->xPhraseSize(fts, phrase) > 0; };
  if (++sink->matches == 1) {
    sink->phrases = 0;
    for (int phrase = 0; phrase < phrases; ++phrase) sink->phrases += counts_phrase(phrase) ? 1 : 0;
    if (held_scope) sink->holding.assign(sink->phrases, 0);
  }
  // Reused from row to row: a search calls this for tens of thousands of rows.
  thread_local std::vector<int> counted;  // the phrases the counts are for
  thread_local std::vector<bool> held;
  counted.clear();
  held.clear();
  bool named = true;
  bool complete = true;
  for (int phrase = 0; phrase < phrases; ++phrase) {
    if (!counts_phrase(phrase)) continue;
    // Columns are visited in order, so a phrase is in the name when the first column it is in is the name.
    Fts5PhraseIter iter;
    int column = -1;
    if (int rc = api->xPhraseFirstColumn(fts, phrase, &iter, &column); rc != SQLITE_OK)
      return sqlite3_result_error_code(context, rc);
    named = named && column == static_cast<int>(FtsColumn::Name);
    complete = complete && column >= 0;
    if (sink->scope == CountScope::Named && !named) return sqlite3_result_int64(context, rowid);
    counted.push_back(phrase);
    held.push_back(column >= 0);
  }
  if (counted.size() != sink->phrases) return sqlite3_result_error(context, "fts_counts met another number of phrases", -1);
  if (held_scope)
    for (std::size_t i = 0; i < held.size(); ++i) sink->holding[i] += held[i] ? 1 : 0;
  if (!complete) return sqlite3_result_int64(context, rowid);

  for (int phrase : counted) {
    Fts5PhraseIter iter;
    int column = -1;
    int offset = 0;
    if (int rc = api->xPhraseFirst(fts, phrase, &iter, &column, &offset); rc != SQLITE_OK)
      return sqlite3_result_error_code(context, rc);
    sink->counts.push_back(instances(api, fts, *sink, iter, column));
  }
  sink->rows.push_back({.id = rowid, .named = named});
  sqlite3_result_int64(context, rowid);
}

void table_totals(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**) {
  Cell cells[kTotalsCells] = {};
  int rc = api->xRowCount(fts, &cells[0]);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &cells[1]);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  answer_cells(context, cells);
}

sqlite::SqlResult<fts5_api*> fts5_of(sqlite::Connection& db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* raw = nullptr;
  // Through the C API: the statement wrapper binds values, not pointers.
  if (sqlite3_prepare_v2(db.handle(), "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK)
    return std::unexpected(db.last_error());
  sqlite3_bind_pointer(raw, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(raw);
  sqlite3_finalize(raw);
  if (!api) return std::unexpected(sqlite::Error{SQLITE_ERROR, "the full-text module is not available"});
  return api;
}

// The cells of a blob, read in place (a blob's bytes need not be aligned for a Cell).
class Cells {
 public:
  static std::optional<Cells> of(std::span<const unsigned char> blob) {
    if (blob.size() % sizeof(Cell) != 0) return std::nullopt;
    return Cells(blob);
  }
  std::size_t size() const { return blob_.size() / sizeof(Cell); }
  Cell operator[](std::size_t i) const {
    Cell cell;
    std::memcpy(&cell, blob_.data() + i * sizeof(Cell), sizeof(Cell));
    return cell;
  }

 private:
  explicit Cells(std::span<const unsigned char> blob) : blob_(blob) {}
  std::span<const unsigned char> blob_;
};

// A row's sizes as FTS5 keeps them in the table's "docsize" record: one varint per column.
std::optional<std::int64_t> tokens_of(std::span<const unsigned char> sizes) {
  std::int64_t tokens = 0;
  for (int column = 0; column < kColumns; ++column) {
    auto size = take_varint(sizes);
    if (!size) return std::nullopt;
    tokens += static_cast<std::int64_t>(*size);
  }
  return tokens;
}

sqlite::Error corrupt_sizes() { return sqlite::Error{SQLITE_CORRUPT_VTAB, "the full-text table misses a row's sizes"}; }

}  // namespace

sqlite::SqlResult<void> add_count_functions(sqlite::Connection& db) {
  auto api = fts5_of(db);
  if (!api) return std::unexpected(api.error());
  const std::pair<const char*, fts5_extension_function> functions[] = {{"fts_counts", &row_counts},
                                                                       {"fts_totals", &table_totals}};
  for (auto [name, function] : functions) {
    if (int rc = (*api)->xCreateFunction(*api, name, nullptr, function, nullptr); rc != SQLITE_OK)
      return std::unexpected(sqlite::Error{rc, sqlite3_errstr(rc)});
  }
  return {};
}

sqlite::Param count_sink_param(CountSink& sink) { return sqlite::PointerParam{&sink, kSinkType}; }

std::optional<TableTotals> read_table_totals(std::span<const unsigned char> blob) {
  auto cells = Cells::of(blob);
  if (!cells || cells->size() != kTotalsCells) return std::nullopt;
  return TableTotals{(*cells)[0], (*cells)[1]};
}

sqlite::SqlResult<std::vector<std::int64_t>> row_lengths(sqlite::Connection& db, std::span<const std::int64_t> ids) {
  // Stepping over a row costs about a ninth of a seek; over this many rows a seek is cheaper.
  constexpr std::int64_t kMostRowsStepped = 8;
  std::vector<std::int64_t> lengths;
  if (ids.empty()) return lengths;
  lengths.reserve(ids.size());
  auto sizes = db.prepare("SELECT id, sz FROM files_fts_docsize WHERE id >= ?1");
  if (!sizes) return std::unexpected(sizes.error());
  std::optional<std::int64_t> at;  // the row the cursor stands on; none before the first and after the last
  auto next = [&]() -> sqlite::SqlResult<void> {
    auto row = sizes->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) {
      at.reset();
      return {};
    }
    auto id = sizes->integer(0);
    if (!id) return std::unexpected(id.error());
    at = *id;
    return {};
  };
  bool started = false;
  for (auto id : ids) {
    if (!started || !at || id - *at > kMostRowsStepped) {
      sizes->reset();
      if (auto bound = sizes->bind(1, id); !bound) return std::unexpected(bound.error());
      started = true;
      if (auto moved = next(); !moved) return std::unexpected(moved.error());
    }
    while (at && *at < id)
      if (auto moved = next(); !moved) return std::unexpected(moved.error());
    if (!at || *at != id) return std::unexpected(corrupt_sizes());
    auto blob = sizes->optional_blob(1);
    if (!blob) return std::unexpected(blob.error());
    auto tokens = *blob ? tokens_of(**blob) : std::nullopt;
    if (!tokens) return std::unexpected(corrupt_sizes());
    lengths.push_back(*tokens);
  }
  return lengths;
}

}  // namespace kelbo
