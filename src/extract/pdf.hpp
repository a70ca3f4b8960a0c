#pragma once
// Text of PDF files through poppler. The page text poppler lays out is replayed, glyph by glyph,
// into a sink that keeps at most TEXT_LIMIT bytes and PDF_MAX_PAGES pages and stops the run
// as soon as either is reached, so a huge document costs no more than its first pages.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelbo {

// The output the PDF run writes into. The operations that answer bool answer false for
// "PDF text limit reached": the run ends there.
struct PdfTextSink {
  std::string text;
  std::uint32_t pages = 0;  // pages begun
  bool limit_reached = false;

  [[nodiscard]] bool begin_page();
  [[nodiscard]] bool end_page();
  // One decoded glyph (one or more characters, UTF-8).
  [[nodiscard]] bool character(std::string_view glyph);
  void end_word();
  void end_line();

 private:
  void add_separator(char separator);
};

// The text of the PDF file, or nothing when it cannot be read or holds no text but white space.
// A document that breaks off part way, or is refused (encrypted), counts for the text gathered
// before that.
std::optional<std::string> pdf_text(const std::filesystem::path& path);

}  // namespace kelbo
