#pragma once
// What the preview pane can show of one file, read afresh from the file itself (not the index):
// the start of its text, a picture, or only its details.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "util/json.hpp"

namespace kelbo {

struct Roots;

// Most lines and characters of the preview text; no further line is taken once the text holds
// more than PREVIEW_LINE_BUDGET bytes.
inline constexpr std::size_t PREVIEW_LINES = 40;
inline constexpr std::size_t PREVIEW_CHARS = 12'000;
inline constexpr std::size_t PREVIEW_LINE_BUDGET = 11'999;

struct Preview {
  std::string kind;  // "text", "image" or "details"
  std::optional<std::string> text;
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // whole Unix seconds, 0 before 1970
  std::string parent;
};

// The file inside the root folders at `path`. Images are never opened; other files go through
// the isolated text readers, and a file they cannot read (or that crashes one) gives "details".
// Fails with the error of require_inside_roots, or of io_error when the file cannot be examined.
// Takes no lock; reading a document can take a while.
Result<Preview> preview(const Roots& roots, std::string_view path);

// The first PREVIEW_LINES lines, each line's words joined by single blanks (blank lines kept),
// cut to PREVIEW_CHARS whole characters.
std::string prepare_preview_text(std::string_view text);

// {"kind", "text", "name", "size", "modified", "parent"}.
Json write_preview(const Preview& preview);

}  // namespace kelbo
