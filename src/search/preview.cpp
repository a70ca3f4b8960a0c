#include "search/preview.hpp"

#include <sys/stat.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <filesystem>

#include "extract/extract.hpp"
#include "paths/paths.hpp"
#include "text/file_kind.hpp"
#include "text/words.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

// Appends one line with its white space folded, and counts the characters written. Stops early
// once `chars` passes `limit`: whatever would follow is cut anyway.
void append_folded_line(std::string_view line, std::string& out, std::size_t& chars, std::size_t limit) {
  bool pending_blank = false;
  bool line_empty = true;
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(line.size());
  while (at < length && chars <= limit) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(line.data(), at, length, c);
    const bool broken = c < 0;  // an ill-formed sequence reads as U+FFFD
    if (!broken && is_white_space(static_cast<char32_t>(c))) {
      pending_blank = !line_empty;
      continue;
    }
    if (pending_blank) {
      out.push_back(' ');
      ++chars;
      pending_blank = false;
    }
    out.append(broken ? std::string_view("\uFFFD") : line.substr(start, at - start));
    ++chars;
    line_empty = false;
  }
}

// The first `count` whole characters of UTF-8 text.
std::string first_chars(std::string text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars++ == count) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace

std::string prepare_preview_text(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  std::size_t lines = 0;
  std::size_t at = 0;
  // A line feed ends a line; a carriage return before it is white space and folds away. A text
  // ending in a line feed has no empty last line.
  while (at < text.size() && lines < PREVIEW_LINES) {
    auto end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (lines > 0) {
      out.push_back('\n');
      ++chars;
    }
    append_folded_line(text.substr(at, end - at), out, chars, PREVIEW_CHARS);
    ++lines;
    at = end + 1;
    if (out.size() > PREVIEW_LINE_BUDGET) break;
  }
  return chars > PREVIEW_CHARS ? first_chars(std::move(out), PREVIEW_CHARS) : out;
}

Result<Preview> preview(const Roots& roots, std::string_view path) {
  auto resolved = require_inside_roots(roots, path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));

  // The file itself, not where a link leads: a link, a pipe or a device shows its details and is
  // never read, as the index never reads them.
  struct stat facts {};
  if (::lstat(std::string(path).c_str(), &facts) != 0)
    return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
  const bool readable = S_ISREG(facts.st_mode);

  const std::filesystem::path file(*resolved);
  const auto ext = file_ext(*resolved);
  Preview result{
      .kind = "details",
      .text = std::nullopt,
      .name = lossy_utf8(file.filename().native()),
      .size = static_cast<std::uint64_t>(facts.st_size),
      .modified = facts.st_mtim.tv_sec < 0 ? 0 : static_cast<std::int64_t>(facts.st_mtim.tv_sec),
      .parent = lossy_utf8(file.parent_path().native()),
  };
  if (!readable) return result;
  if (kind_from_ext(ext) == FileKind::Images) {
    result.kind = "image";
    return result;
  }
  // A reader that crashes on the file has already written its warning; the answer is "details".
  if (auto text = extract_text(file, ext, result.size)) {
    result.kind = "text";
    result.text = prepare_preview_text(*text);
  }
  return result;
}

Json write_preview(const Preview& preview) {
  Json out = Json::object();
  out["kind"] = preview.kind;
  out["text"] = preview.text ? Json(*preview.text) : Json(nullptr);
  out["name"] = preview.name;
  out["size"] = preview.size;
  out["modified"] = preview.modified;
  out["parent"] = preview.parent;
  return out;
}

}  // namespace kelbo
