#include "extract/documents.hpp"

#include "extract/office.hpp"
#include "extract/pdf.hpp"

namespace kelbo {

bool is_isolated_document(std::string_view ext) {
  return ext == "docx" || ext == "xlsx" || ext == "pptx" || ext == "pdf";
}

std::optional<std::string> document_text(const std::filesystem::path& path, std::string_view ext) {
  if (ext == "docx") return office_part_text(path, "word/document.xml");
  // Cell text is kept as shared strings or, by many programs other than Excel, inline in the
  // sheets; numbers are not worth the search.
  if (ext == "xlsx") return workbook_text(path);
  if (ext == "pptx") return slides_text(path);
  if (ext == "pdf") return pdf_text(path);
  return std::nullopt;
}

}  // namespace kelbo
