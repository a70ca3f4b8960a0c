#pragma once
// The index folder holds the file index: the facts read from a file, the rows of `files` and
// `files_fts`, their group keys and download origins, and keeping them in step with moves.
//
// Bringing index rows up to date from the file system while the database lock stays short: a
// document's text is read with the lock released, and its rows are written under the lock
// afterwards, after a second look at what the index holds by then.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "index/file_facts.hpp"
#include "index/index_rows.hpp"

namespace kelbo {

class AppState;

// The text search keeps of a file: its extracted text with white space folded (none at either
// end, each run inside one space), cut after about 200,000 bytes. None when the file's text is
// not read (not a document, too large, its reader crashed); a document of only white space gives
// an empty text, which still counts as read.
std::optional<std::string> extract_content(const FileFacts& facts);

// Brings one path's rows up to date: a path that is gone (or no longer indexed: hidden, a folder,
// a temporary file) loses its rows and those of everything under it; an unchanged file costs one
// lookup. Takes the database lock itself, at most twice, never while the text is read.
Result<void> index_path(const AppState& state, const std::filesystem::path& path);

// A file of a batch that needs writing, with what was found before its text was read.
struct PendingRecord {
  IndexedRow row;
  std::optional<std::string> content;
  FileFacts facts;
};

// Looks at a pending record's rows again; false when nothing needs writing any more (another
// writer was quicker, or the look failed, which is logged). The caller holds the lock.
bool index_record(sqlite::Connection& db, PendingRecord& record);

// Writes the records in one transaction. A record whose write fails is logged and dropped, the
// transaction rolled back, the others looked at again (index_record) and written in a new one.
// Answers how many were written, or the failure of BEGIN or COMMIT, which loses the batch.
// The caller holds the lock; `records` keeps the ones that were (or were to be) written.
Result<std::size_t> write_records(sqlite::Connection& db, std::vector<PendingRecord>& records);

}  // namespace kelbo
