#pragma once
// The text of a document, for search and preview: Word, Excel and PowerPoint files (docx, xlsx,
// pptx), PDF files, and plain-text files (txt, csv, md).
//
// Callers: call without the database lock held (reading a document can take seconds); any thread.
// The Office and PDF readers run in a child process (extract/reader_pool.hpp); when one crashes,
// hangs or runs out of memory on a file, extract_text writes the warning
// "the reader for {path} crashed on this file; it is searchable by name only" itself and answers
// nothing, so callers need no guard and write no line of their own for it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "extract/limits.hpp"
#include "extract/reader_pool.hpp"

namespace kelbo {

// The text of the file, or nothing: for a file larger than EXTRACT_MAX_FILE (by the size the
// caller knows), an extension not listed above, a file that cannot be read or holds no text, or a
// reader that crashed. Office and PDF text is at most TEXT_LIMIT bytes (plus one character);
// plain-text files are answered whole and may be empty. Separators inside are single spaces and
// line feeds; the caller folds white space further.
//
// ext is the lower-case extension (file_ext), compared exactly.
std::optional<std::string> extract_text(const std::filesystem::path& path, std::string_view ext, std::uint64_t size);

// The same with the reader processes of the given pool (tests and benchmarks).
std::optional<std::string> extract_text(const std::filesystem::path& path, std::string_view ext, std::uint64_t size,
                                        ReaderPool& readers);

}  // namespace kelbo
