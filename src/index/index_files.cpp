/*
 * Brings index rows into step with files: the row's state is looked up, the text read, and the
 * rows written. index_path does this for one path and gives up the lock while it reads. For a
 * batch, index_record does the lookup and write_records writes everything in one transaction,
 * looking again at what is left after a failure.
 */
#include "index/index_files.hpp"

#include <unicode/utf8.h>

#include <exception>

#include "extract/extract.hpp"
#include "extract/limits.hpp"
#include "log/log.hpp"
#include "state/state.hpp"
#include "text/file_kind.hpp"
#include "text/words.hpp"

namespace kelbo {
namespace {

constexpr std::string_view kLogTarget = "kelbo_lib::index";

// Folds every run of white space into one space and drops it at both ends; stops once the
// output holds `limit` bytes (so it may pass the limit by the last character's size).
std::string fold_white_space(std::string_view text, std::size_t limit) {
  std::string out;
  // The last round starts with at most limit - 1 bytes and adds at most a space and a four-byte
  // character, which makes limit + 4.
  out.reserve(std::min(text.size(), limit + 4));
  bool space_pending = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT counts in 32-bit integers, so longer text is cut at INT32_MAX bytes.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t at = 0; at < length && out.size() < limit;) {
    const std::int32_t start = at;
    UChar32 c;
    // Moves `at` past the character, which is why its start was saved, and makes `c` negative for
    // malformed bytes.
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) {
      // The space is written only when another character follows, so none ends the output, and
      // none starts it while `out` is empty: "  a \n b " becomes "a b".
      space_pending = !out.empty();
      continue;
    }
    if (space_pending) {
      out.push_back(' ');
      space_pending = false;
    }
    if (c < 0)
      out += "\xEF\xBF\xBD";  // U+FFFD for bytes that are not UTF-8
    else
      out.append(text.data() + start, static_cast<std::size_t>(at - start));
  }
  return out;
}

}  // namespace

std::optional<std::string> extract_content(const FileFacts& facts) {
  if (!facts.wants_content) return std::nullopt;
  std::optional<std::string> text;
  // A reader that throws costs the file its text, not its place in the index.
  try {
    text = extract_text(facts.path, file_ext(facts.path.native()), facts.size);
  } catch (const std::exception&) {
    log::target("kelbo_lib::extract")
        .warn("the reader for {} crashed on this file; it is searchable by name only", path_text(facts.path));
    return std::nullopt;
  }
  if (!text) return std::nullopt;
  return fold_white_space(*text, TEXT_LIMIT);
}

Result<void> index_path(const AppState& state, const std::filesystem::path& path) {
  auto facts = read_file_facts(path);
  if (!facts) {
    auto db = lock_db(state);
    return index_remove(*db, path);
  }
  {
    // Spares an unchanged file the reading of its text. The lock ends with this block.
    auto db = lock_db(state);
    auto row = indexed_state(*db, *facts);
    if (!row) return std::unexpected(std::move(row.error()));
    if (row->state == IndexedState::Unchanged) return {};
  }
  auto content = extract_content(*facts);
  auto db = lock_db(state);
  // Another writer may have changed the row while the text was read, so it is looked up again
  // under the same lock as the write.
  auto row = indexed_state(*db, *facts);
  if (!row) return std::unexpected(std::move(row.error()));
  auto written = index_write(*db, *facts, *row, content);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

bool index_record(sqlite::Connection& db, PendingRecord& record) {
  auto row = indexed_state(db, record.facts);
  if (!row) {
    log::target(kLogTarget).warn("index of {}: {}", kind_phrase(record.facts.path.native()), row.error().message);
    return false;
  }
  if (row->state == IndexedState::Unchanged) return false;
  record.row = *row;
  return true;
}

Result<std::size_t> write_records(sqlite::Connection& db, std::vector<PendingRecord>& records) {
  auto& log = log::target(kLogTarget);
  // Each further round has at least one record fewer, so the loop ends, at the latest by
  // committing an empty transaction and answering 0.
  for (;;) {
    if (auto begun = execute_statement(db, "BEGIN DEFERRED"); !begun) return std::unexpected(std::move(begun.error()));
    std::optional<std::size_t> failed;
    for (std::size_t i = 0; i < records.size() && !failed; ++i) {
      auto written = write_file_row(db, records[i].facts, records[i].row, records[i].content);
      if (written) continue;
      log.warn("index of {}: {}", kind_phrase(records[i].facts.path.native()), written.error().message);
      log.debug("index failed for {}", path_text(records[i].facts.path));
      failed = i;
    }
    if (!failed) {
      if (auto committed = execute_statement(db, "COMMIT"); !committed) {
        // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection
        // would then fail.
        [[maybe_unused]] auto ended = db.exec("ROLLBACK");
        return std::unexpected(std::move(committed.error()));
      }
      return records.size();
    }
    // SQLite ends the transaction itself on some errors, and ROLLBACK then fails harmlessly.
    if (auto undone = db.exec("ROLLBACK"); !undone)
      log.debug("index: the chunk was already rolled back: {}", undone.error().message);
    // The rollback also undid the records written before the failure, so what their lookups found
    // may no longer hold. If B fails among A, B and C, A is undone and C was not tried yet; both
    // are looked up again for the next round.
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(*failed));
    std::vector<PendingRecord> still_due;
    for (auto& record : records)
      if (index_record(db, record)) still_due.push_back(std::move(record));
    records = std::move(still_due);
  }
}

}  // namespace kelbo
