#include "extract/pdf.hpp"

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>

#include "extract/file_bytes.hpp"
#include "extract/limits.hpp"
#include "extract/utf8_decoder.hpp"
#include "text/words.hpp"

namespace kelbo {
namespace {

// Replays one page's laid-out text into the sink: each character a glyph, each line feed a line
// end, each other run of white space one word end. poppler closes a page with a form feed: the
// sink's own page end stands for it. False when the sink ended the run.
bool replay_page_text(std::string_view page_text, PdfTextSink& sink) {
  Utf8Decoder decoder;
  bool in_space = false;
  std::string glyph;
  return decoder.feed(page_text, [&](char32_t c) {
    if (c == '\f') return true;
    if (c == '\n') {
      sink.end_line();
      in_space = false;
      return true;
    }
    if (is_white_space(c)) {
      if (!in_space) sink.end_word();
      in_space = true;
      return true;
    }
    in_space = false;
    glyph.clear();
    append_utf8(glyph, c);
    return sink.character(glyph);
  });
}

bool all_white_space(std::string_view text) {
  Utf8Decoder decoder;
  return decoder.feed(text, is_white_space);
}

}  // namespace

void PdfTextSink::add_separator(char separator) {
  if (limit_reached) return;
  if (text.size() >= TEXT_LIMIT) {
    limit_reached = true;
    return;
  }
  text += separator;
  if (text.size() >= TEXT_LIMIT) limit_reached = true;
}

bool PdfTextSink::begin_page() {
  if (pages >= PDF_MAX_PAGES) return false;
  ++pages;
  add_separator('\n');
  return true;
}

bool PdfTextSink::end_page() {
  add_separator('\n');
  return !limit_reached;
}

bool PdfTextSink::character(std::string_view glyph) {
  if (limit_reached || text.size() + glyph.size() > TEXT_LIMIT) {
    limit_reached = true;
    return false;
  }
  text += glyph;
  if (text.size() >= TEXT_LIMIT) {
    limit_reached = true;
    return false;
  }
  return true;
}

void PdfTextSink::end_word() { add_separator(' '); }

void PdfTextSink::end_line() { add_separator('\n'); }

std::optional<std::string> pdf_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  poppler::byte_array data(std::move(*bytes));
  std::unique_ptr<poppler::document> document(poppler::document::load_from_data(&data));
  if (!document) return std::nullopt;

  PdfTextSink sink;
  if (!document->is_locked()) {
    const int count = document->pages();
    for (int i = 0; i < count; ++i) {
      if (!sink.begin_page()) break;
      std::unique_ptr<poppler::page> page(document->create_page(i));
      if (!page) break;  // the document breaks off here
      const auto utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      if (!replay_page_text(std::string_view(utf8.data(), utf8.size()), sink)) break;
      if (!sink.end_page()) break;
    }
  }
  if (all_white_space(sink.text)) return std::nullopt;
  return std::move(sink.text);
}

}  // namespace kelbo
