/*
 * Writes minimal Office and PDF files from plain strings. The Office writers put their XML parts
 * together and hand them to write_zip; write_pdf turns lines into content streams for
 * write_pdf_contents, which numbers the objects and works out their offsets. Paragraphs, shared
 * strings and PDF lines are escaped for their format, while body_xml and ready-made content
 * streams go in unchanged, so a test can put markup of its own there. Failures to write raise
 * std::runtime_error.
 */
#include "support/document_fixtures.hpp"

#include <zip.h>

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace kelbo::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path.string());
  for (auto& member : members) {
    // The source only borrows the bytes (the last 0 tells libzip not to free them) and they are
    // read in zip_close, so `members` has to stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    // Only a successful add hands the source over to the archive; after a failed one it must be
    // freed here. When the source itself could not be made, freeing null does nothing.
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + member.name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), member.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // The compressing and writing happen in this call, so a full disk shows up only here. A failed
  // close leaves the archive open: its message is copied first, then zip_discard frees it.
  if (zip_close(archive) != 0) {
    std::string reason = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string() + ": " + reason);
  }
}

namespace {

// "&", "<" and ">" as entities.
std::string xml_escape(std::string_view text) {
  // One pass over the input, so the ampersand of an entity just written is not escaped again.
  // Quotes stay as they are, which suits element text but not attribute values.
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}


const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";

// `ns` is the prefix of the paragraph, run and text elements; the document around them must
// declare it, as write_docx does for "w" and write_pptx for "a".
std::string paragraphs_xml(const std::vector<std::string>& paragraphs, std::string_view ns) {
  std::string out;
  for (auto& text : paragraphs)
    out += fmt::format("<{0}:p><{0}:r><{0}:t>{1}</{0}:t></{0}:r></{0}:p>", ns, xml_escape(text));
  return out;
}

// Brackets delimit a PDF string and a backslash escapes, so each gets a backslash in front. Other
// bytes pass unchanged and are read in the font's WinAnsi encoding, not as UTF-8.
std::string pdf_string(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

}  // namespace

std::string word_paragraphs(const std::vector<std::string>& paragraphs) { return paragraphs_xml(paragraphs, "w"); }

void write_docx(const std::filesystem::path& path, const std::string& body_xml) {
  write_zip(path, {{"[Content_Types].xml", kContentTypes},
                   {"word/document.xml",
                    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
                        body_xml + "</w:body></w:document>"}});
}

void write_xlsx(const std::filesystem::path& path, const std::vector<std::string>& shared_strings) {
  std::string strings = fmt::format(
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{0}" uniqueCount="{0}">)",
      shared_strings.size());
  for (auto& text : shared_strings) strings += "<si><t>" + xml_escape(text) + "</t></si>";
  strings += "</sst>";
  std::vector<ZipMember> members{{"[Content_Types].xml", kContentTypes},
                                 {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1"><v>42</v></c></row></sheetData></worksheet>)"}};
  // Without strings the whole part is left out, rather than written as an empty table; the sheet
  // holds just the number 42 either way.
  if (!shared_strings.empty()) members.push_back({"xl/sharedStrings.xml", strings});
  write_zip(path, members);
}

void write_pptx(const std::filesystem::path& path,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& slides) {
  // The first value of each slide is its member path in the archive, used as given, and members
  // keep the order of the list, so a test chooses both.
  std::vector<ZipMember> members{{"[Content_Types].xml", kContentTypes}};
  for (auto& [name, paragraphs] : slides)
    members.push_back({name,
                       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
                       R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree>)"
                       R"(<p:sp><p:txBody>)" +
                           paragraphs_xml(paragraphs, "a") + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>"});
  write_zip(path, members);
}

void write_pdf_contents(const std::filesystem::path& path, const std::vector<std::string>& contents) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream per page.
  const std::size_t pages = contents.size();
  // The second line is a comment of bytes above 127, which marks the file as binary for programs
  // that look at its start.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  // Gives the body the next number and notes the byte where it starts. References are written as
  // fixed numbers, so they hold only while the objects are added in exactly this order.
  const auto object = [&](std::string body) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", offsets.size(), body);
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i becomes object 4 + 2i and its contents 5 + 2i: two pages are objects 4 and 6, with
  // their streams in 5 and 7.
  for (std::size_t i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 4 + 2 * i);
  object(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages; ++i) {
    object(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                       "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                       5 + 2 * i));
    object(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", contents[i].size(), contents[i]));
  }
  const std::size_t xref = pdf.size();
  // One entry more than there are objects, for the free entry 0: two pages make 7 objects and a
  // size of 8. Entries have a fixed length of 20 bytes, hence the padded digits and the space
  // before each newline.
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  for (auto offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  write_file(path, pdf);
}

void write_pdf(const std::filesystem::path& path, const std::vector<std::vector<std::string>>& pages) {
  std::vector<std::string> contents;
  for (auto& lines : pages) {
    std::string content = "BT /F1 11 Tf 13 TL 56 760 Td";
    for (auto& line : lines) content += " " + pdf_string(line) + " Tj T*";
    contents.push_back(content + " ET");
  }
  write_pdf_contents(path, contents);
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so this one
  // check covers both.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kelbo::testing
