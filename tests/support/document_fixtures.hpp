#pragma once
// Documents written on the spot for the extraction tests and benchmarks: Office Open XML files
// through libzip and small PDF files written by hand (standard Helvetica, one text line per
// line given), so every fixture shows exactly what it tests.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelbo::testing {

struct ZipMember {
  std::string name;
  std::string data;
  bool store = false;  // stored as is instead of deflated
};

// Writes a ZIP archive with the members in the given order. Throws on failure.
void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members);

// A Word body: one paragraph of one run per text.
std::string word_paragraphs(const std::vector<std::string>& paragraphs);
// A docx whose document.xml holds the given body XML.
void write_docx(const std::filesystem::path& path, const std::string& body_xml);

// An xlsx with the given shared strings.
void write_xlsx(const std::filesystem::path& path, const std::vector<std::string>& shared_strings);

// A pptx with the given slide members (name, paragraphs), in that archive order.
void write_pptx(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& slides);

// A PDF with one page per entry, each line of text on a line of its own (ASCII text).
void write_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages);
// A PDF with one page per content stream given as is.
void write_pdf_contents(const std::filesystem::path& path, const std::vector<std::string>& contents);

void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kelbo::testing
