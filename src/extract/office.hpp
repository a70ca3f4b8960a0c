#pragma once
// Text of Office Open XML files (docx, xlsx, pptx): ZIP archives whose XML members hold the words
// between their tags. The tags themselves only decide the separators: paragraph ends, line breaks
// and shared-string ends become line feeds, every other tag a space.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kelbo {

// The XML text reader's state, kept across every member read for one file.
struct XmlTextState {
  std::string text;
  // A separator (space or line feed) written only before the next text character, so none ever
  // ends the text.
  std::optional<char> pending;
  bool in_tag = false;
  bool name_done = false;
  bool in_entity = false;
  std::string tag_name;  // the start of the current tag's name (at most 11 bytes)
  std::string entity;    // the current entity's name (at most 8 bytes)
  // A worksheet holds numbers and formulas beside its text: only the text of its inline strings
  // (<is>...</is>) is taken, each ending with a line feed as a shared string does.
  bool inline_strings_only = false;
  bool in_inline_string = false;
  char32_t last_tag_char = 0;  // a '/' before '>' closes the element in its own tag
};

struct MemberReadError {
  std::string message;
  bool interrupted = false;  // worth trying again
};

// One read of an archive member into the buffer: the bytes read (0 at the member's end) or the error.
using MemberReader = std::function<std::expected<std::size_t, MemberReadError>(std::span<char> buffer)>;

// Adds the text of one member, declared to unpack to declared_size bytes, to the state. A member
// declared larger than OFFICE_PART_MAX adds nothing (warn line); reading stops at TEXT_LIMIT bytes
// of text, at OFFICE_PART_MAX bytes read, or at a read error (debug line), keeping what it gathered.
void xml_part_text(const MemberReader& read, std::uint64_t declared_size, XmlTextState& state);

// The text of one member of the archive (exact name), or nothing when the file is no archive, the
// member is missing or unreadable, or it holds no text.
std::optional<std::string> office_part_text(const std::filesystem::path& path, const std::string& member);

// The text of a workbook: its shared strings ("xl/sharedStrings.xml"), then the inline strings of
// every "xl/worksheets/sheet*.xml" member in the archive's own order, each string ended by a line
// feed; or nothing. Numbers and formulas are not read.
std::optional<std::string> workbook_text(const std::filesystem::path& path);

// The text of every "ppt/slides/slide*.xml" member in the archive's own order, slides separated by
// line feeds, or nothing.
std::optional<std::string> slides_text(const std::filesystem::path& path);

}  // namespace kelbo
