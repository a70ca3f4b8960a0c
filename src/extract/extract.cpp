/*
 * Picks a reader by extension after a size check, decoding plain text in this process and sending
 * Office and PDF files to the reader pool, and answers nothing when no text can be had.
 */
#include "extract/extract.hpp"

#include "extract/documents.hpp"
#include "extract/plain_text.hpp"
#include "log/log.hpp"

namespace kelbo {

std::optional<std::string> extract_text(const std::filesystem::path& path, std::string_view ext, std::uint64_t size) {
  return extract_text(path, ext, size, default_reader_pool());
}

std::optional<std::string> extract_text(const std::filesystem::path& path, std::string_view ext, std::uint64_t size,
                                        ReaderPool& readers) {
  // The size is the caller's figure, not measured here: 52'428'800 bytes still passes, one byte
  // more does not.
  if (size > EXTRACT_MAX_FILE) return std::nullopt;
  // Decoding plain text cannot crash: it stays in this process.
  if (ext == "txt" || ext == "csv" || ext == "md") return plain_text(path);
  if (!is_isolated_document(ext)) return std::nullopt;

  auto outcome = readers.read(path, ext);
  switch (outcome.status) {
    case ReaderStatus::Text:
      return std::move(outcome.text);
    case ReaderStatus::Crashed:
      log::target("kelbo_lib::extract")
          .warn("the reader for {} crashed on this file; it is searchable by name only", path.string());
      return std::nullopt;
    // Neither case is logged here, unlike a crash.
    case ReaderStatus::Nothing:
    case ReaderStatus::Unavailable:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kelbo
