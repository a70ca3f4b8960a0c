#include "db/fts_counts.hpp"

#include <cstring>

namespace kelbo {
namespace {

// The blobs are plain arrays of native 64-bit integers: they never leave the process.
using Cell = sqlite3_int64;

// fts_counts: [named, tokens, then per phrase: in name, in content].
constexpr std::size_t kRowHead = 2;
// fts_totals: [rows, tokens].
constexpr std::size_t kTotalsCells = 2;

void answer_cells(sqlite3_context* context, std::span<const Cell> cells) {
  sqlite3_result_blob(context, cells.data(), static_cast<int>(cells.size_bytes()), SQLITE_TRANSIENT);
}

// Columns are visited in order, so a phrase is in the name when the first column it is in is the name.
bool phrase_in_name(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase, int& rc) {
  Fts5PhraseIter iter;
  int column = -1;
  rc = api->xPhraseFirstColumn(fts, phrase, &iter, &column);
  return rc == SQLITE_OK && column == static_cast<int>(FtsColumn::Name);
}

void row_counts(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc,
                sqlite3_value** argv) {
  const bool named_only = argc > 0 && sqlite3_value_int(argv[0]) != 0;
  const int phrases = api->xPhraseCount(fts);
  int rc = SQLITE_OK;
  bool named = true;
  for (int phrase = 0; phrase < phrases && named; ++phrase) {
    named = phrase_in_name(api, fts, phrase, rc);
    if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  }
  if (named_only && !named) return sqlite3_result_null(context);

  std::vector<Cell> cells(kRowHead + 2 * static_cast<std::size_t>(phrases));
  cells[0] = named ? 1 : 0;
  int tokens = 0;
  if ((rc = api->xColumnSize(fts, -1, &tokens)) != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  cells[1] = tokens;
  for (int phrase = 0; phrase < phrases; ++phrase) {
    Fts5PhraseIter iter;
    int column = -1;
    int offset = 0;
    if ((rc = api->xPhraseFirst(fts, phrase, &iter, &column, &offset)) != SQLITE_OK)
      return sqlite3_result_error_code(context, rc);
    auto* counts = &cells[kRowHead + 2 * static_cast<std::size_t>(phrase)];
    for (; column >= 0; api->xPhraseNext(fts, &iter, &column, &offset))
      ++counts[column == static_cast<int>(FtsColumn::Name) ? 0 : 1];
  }
  answer_cells(context, cells);
}

void phrases_held(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**) {
  std::vector<Cell> cells(static_cast<std::size_t>(api->xPhraseCount(fts)));
  for (std::size_t phrase = 0; phrase < cells.size(); ++phrase) {
    Fts5PhraseIter iter;
    int column = -1;
    if (int rc = api->xPhraseFirstColumn(fts, static_cast<int>(phrase), &iter, &column); rc != SQLITE_OK)
      return sqlite3_result_error_code(context, rc);
    cells[phrase] = column >= 0 ? 1 : 0;
  }
  answer_cells(context, cells);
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

}  // namespace

sqlite::SqlResult<void> add_count_functions(sqlite::Connection& db) {
  auto api = fts5_of(db);
  if (!api) return std::unexpected(api.error());
  const std::pair<const char*, fts5_extension_function> functions[] = {
      {"fts_counts", &row_counts}, {"fts_held", &phrases_held}, {"fts_totals", &table_totals}};
  for (auto [name, function] : functions) {
    if (int rc = (*api)->xCreateFunction(*api, name, nullptr, function, nullptr); rc != SQLITE_OK)
      return std::unexpected(sqlite::Error{rc, sqlite3_errstr(rc)});
  }
  return {};
}

std::optional<RowCounts> read_row_counts(std::span<const unsigned char> blob) {
  auto cells = Cells::of(blob);
  if (!cells || cells->size() < kRowHead || (cells->size() - kRowHead) % 2 != 0) return std::nullopt;
  RowCounts counts{.named = (*cells)[0] != 0, .tokens = (*cells)[1]};
  counts.phrases.reserve((cells->size() - kRowHead) / 2);
  for (std::size_t i = kRowHead; i < cells->size(); i += 2)
    counts.phrases.push_back({(*cells)[i], (*cells)[i + 1]});
  return counts;
}

std::optional<std::vector<bool>> read_phrases_held(std::span<const unsigned char> blob) {
  auto cells = Cells::of(blob);
  if (!cells) return std::nullopt;
  std::vector<bool> held(cells->size());
  for (std::size_t i = 0; i < cells->size(); ++i) held[i] = (*cells)[i] != 0;
  return held;
}

std::optional<TableTotals> read_table_totals(std::span<const unsigned char> blob) {
  auto cells = Cells::of(blob);
  if (!cells || cells->size() != kTotalsCells) return std::nullopt;
  return TableTotals{(*cells)[0], (*cells)[1]};
}

}  // namespace kelbo
