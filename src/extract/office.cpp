/*
 * Pulls searchable text out of the XML members of Office zip archives without building a document
 * tree. Each public reader opens the archive, finds its members and runs them through
 * xml_part_text, which decodes the bytes and hands xml_char one character at a time. XmlTextState
 * carries the text and the position inside a tag or entity from one character to the next, and
 * from one sheet or slide to the next. Separators wait in its pending field until a visible
 * character follows, so the text neither starts nor ends with one.
 */
#include "extract/office.hpp"

#include <unicode/uchar.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "extract/limits.hpp"
#include "extract/utf8_decoder.hpp"
#include "log/log.hpp"
#include "platform/regular_file.hpp"

namespace kelbo {
namespace {

spdlog::logger& extract_log() { return log::target("kelbo_lib::extract"); }

// The ends of a shared string and of a Word or slide paragraph, and the explicit breaks. Names
// arrive without brackets or attributes, so "<w:br/>" is compared as "w:br".
bool is_line_break_tag(std::string_view name) {
  return name == "/si" || name == "/w:p" || name == "/a:p" || name == "w:br" || name == "a:br";
}

// Leaves a separator that already waits alone, so white space after a paragraph does not weaken
// its line feed: "<w:p>A</w:p> <w:p>B" gives "A", a line feed, "B".
void pend_space(XmlTextState& state) {
  if (!state.text.empty() && !state.pending) state.pending = ' ';
}

// "is", also with a namespace prefix ("x:is").
bool is_inline_string_tag(std::string_view name) { return name == "is" || name.ends_with(":is"); }

// Opens or closes an inline string of a worksheet read for its inline strings only; true when the
// tag was one.
bool track_inline_string(XmlTextState& state) {
  std::string_view name = state.tag_name;
  const bool closing = name.starts_with('/');
  if (closing) name.remove_prefix(1);
  if (!is_inline_string_tag(name)) return false;
  if (closing) {
    state.in_inline_string = false;
    if (!state.text.empty()) state.pending = '\n';
  } else if (state.last_tag_char != '/') {
    // A self-closing "<is/>" has no closing tag to clear the flag. Setting it there would let the
    // cell values that follow through as text.
    state.in_inline_string = true;
  }
  return true;
}

void add_text_char(XmlTextState& state, char32_t c) {
  // Returns before the pending separator is used, so a line feed after one inline string waits
  // through the skipped cells until the next one.
  if (state.inline_strings_only && !state.in_inline_string) return;
  if (state.pending) {
    state.text += *state.pending;
    state.pending.reset();
  }
  append_utf8(state.text, c);
}

void tag_char(XmlTextState& state, char32_t c) {
  if (c == '>') {
    state.in_tag = false;
    // Outside inline strings a tag separates nothing. Inside one, tags such as "<t>" go on to the
    // ordinary rules below.
    if (state.inline_strings_only && (track_inline_string(state) || !state.in_inline_string)) return;
    if (state.text.empty()) return;
    if (is_line_break_tag(state.tag_name))
      state.pending = '\n';
    else
      pend_space(state);
    return;
  }
  state.last_tag_char = c;
  if (state.name_done) return;  // attributes
  if (c == '/') {
    // A leading slash marks a closing tag and belongs to the name; a later one, as in "<a:br/>",
    // ends it.
    if (state.tag_name.empty())
      state.tag_name += '/';
    else
      state.name_done = true;
  } else if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
    state.name_done = true;
  } else {
    append_utf8(state.tag_name, c);
    // The fixed names compared have at most four bytes, so eight tell them apart from longer ones,
    // and a huge tag cannot grow the buffer.
    if (state.tag_name.size() >= 8) state.name_done = true;
  }
}

void end_entity(XmlTextState& state) {
  state.in_entity = false;
  const std::string_view name = state.entity;
  if (name == "lt")
    add_text_char(state, '<');
  else if (name == "gt")
    add_text_char(state, '>');
  else if (name == "amp")
    add_text_char(state, '&');
  else if (name == "quot")
    add_text_char(state, '"');
  else if (name == "apos")
    add_text_char(state, '\'');
  else
    pend_space(state);  // numeric references and unknown names only separate words
}

// The order of the tests matters: inside a tag "&" and ";" mean nothing, and a ";" outside an
// entity is ordinary text. "a &lt; b" collects "lt", adds "<" at the semicolon and comes out as "a
// < b".
void xml_char(XmlTextState& state, char32_t c) {
  if (state.in_tag) return tag_char(state, c);
  if (c == '&') {
    state.in_entity = true;
    state.entity.clear();
  } else if (c == ';' && state.in_entity) {
    end_entity(state);
  } else if (c == '<') {
    state.in_tag = true;
    state.name_done = false;
    state.tag_name.clear();
  } else if (state.in_entity) {
    if (state.entity.size() < 8) {
      append_utf8(state.entity, c);
    } else {
      // Too long for any name end_entity knows, so the collected characters are dropped and only
      // separate words.
      state.in_entity = false;
      pend_space(state);
    }
  } else if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
    pend_space(state);
  } else {
    add_text_char(state, c);
  }
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct MemberCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

// Opened by descriptor, so that a link or a pipe is refused before libzip reads anything.
Archive open_archive(const std::filesystem::path& path) {
  auto fd = platform::open_regular_file(path, platform::Links::Refuse);
  if (!fd) return Archive(nullptr);
  int error = 0;
  // On failure the descriptor is still owned by fd, which closes it on return.
  zip_t* archive = zip_fdopen(fd->get(), ZIP_RDONLY, &error);
  if (archive) fd->release();  // the archive closes it now
  return Archive(archive);
}

// Answers 0 when the size is unknown, which passes the check in xml_part_text; the running total
// there still bounds the read.
std::uint64_t declared_size(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return 0;
  return stat.size;
}

// The reader holds a bare pointer, so the member must stay open for as long as the reader is used,
// as it does in read_member.
MemberReader member_reader(zip_file_t* file) {
  return [file](std::span<char> buffer) -> std::expected<std::size_t, MemberReadError> {
    const zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    zip_error_t* error = zip_file_get_error(file);
    MemberReadError failure{zip_error_strerror(error),
                            zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) == EINTR};
    // libzip keeps a member's error and fails every later read until it is cleared. Without this
    // the retry in xml_part_text would never end.
    if (failure.interrupted) zip_file_error_clear(file);
    return std::unexpected(std::move(failure));
  };
}

// Runs xml_part_text over one member; false when the member cannot be opened.
bool read_member(zip_t* archive, zip_uint64_t index, XmlTextState& state) {
  Member file(zip_fopen_index(archive, index, 0));
  if (!file) return false;
  xml_part_text(member_reader(file.get()), declared_size(archive, index), state);
  return true;
}

// The members whose names begin with `prefix` and end with `suffix` (exact case), in
// the archive's own order.
std::vector<zip_uint64_t> members_named(zip_t* archive, std::string_view prefix, std::string_view suffix) {
  std::vector<zip_uint64_t> found;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    if (!name) continue;
    const std::string_view view(name);
    if (view.size() >= prefix.size() + suffix.size() && view.starts_with(prefix) && view.ends_with(suffix))
      found.push_back(static_cast<zip_uint64_t>(i));
  }
  return found;
}

}  // namespace

void xml_part_text(const MemberReader& read, std::uint64_t declared_size, XmlTextState& state) {
  if (declared_size > OFFICE_PART_MAX) {
    extract_log().warn("an Office file has a part of {} MB when unpacked; it is searchable by name only",
                       declared_size / 1'048'576);
    return;
  }
  std::vector<char> piece(OFFICE_READ_PIECE);
  // Lives across all the pieces, because a character of several bytes can be split between two
  // reads.
  Utf8Decoder decoder;
  const auto take = [&state](char32_t c) {
    if (state.text.size() >= TEXT_LIMIT) return false;
    xml_char(state, c);
    return true;
  };
  std::uint64_t total = 0;
  while (state.text.size() < TEXT_LIMIT && total < OFFICE_PART_MAX) {
    const auto want = std::min<std::uint64_t>(piece.size(), OFFICE_PART_MAX - total);
    auto got = read(std::span(piece.data(), want));
    if (!got) {
      if (got.error().interrupted) continue;
      extract_log().debug("a part of an Office file could not be read to its end: {}", got.error().message);
      // The text gathered before the failure is kept.
      break;
    }
    if (*got == 0) break;
    total += *got;
    if (!decoder.feed(std::string_view(piece.data(), *got), take)) return;
  }
  decoder.finish(take);
}

std::optional<std::string> office_part_text(const std::filesystem::path& path, const std::string& member) {
  auto archive = open_archive(path);
  if (!archive) return std::nullopt;
  const zip_int64_t index = zip_name_locate(archive.get(), member.c_str(), 0);
  if (index < 0) return std::nullopt;
  XmlTextState state;
  if (!read_member(archive.get(), static_cast<zip_uint64_t>(index), state)) return std::nullopt;
  if (state.text.empty()) return std::nullopt;
  return std::move(state.text);
}

std::optional<std::string> workbook_text(const std::filesystem::path& path) {
  auto archive = open_archive(path);
  if (!archive) return std::nullopt;
  XmlTextState state;
  const zip_int64_t shared = zip_name_locate(archive.get(), "xl/sharedStrings.xml", 0);
  if (shared >= 0 && read_member(archive.get(), static_cast<zip_uint64_t>(shared), state) && !state.text.empty())
    state.pending = '\n';
  // From here on only inline strings count: the other cells hold numbers or indexes into the
  // shared strings already read.
  state.inline_strings_only = true;
  for (auto index : members_named(archive.get(), "xl/worksheets/sheet", ".xml")) {
    if (state.text.size() >= TEXT_LIMIT) break;
    // A sheet that stopped inside an inline string would otherwise leave the flag set, and the
    // next sheet's numbers would be taken as text.
    state.in_inline_string = false;
    read_member(archive.get(), index, state);
  }
  if (state.text.empty()) return std::nullopt;
  return std::move(state.text);
}

std::optional<std::string> slides_text(const std::filesystem::path& path) {
  auto archive = open_archive(path);
  if (!archive) return std::nullopt;
  XmlTextState state;
  for (auto index : members_named(archive.get(), "ppt/slides/slide", ".xml")) {
    if (state.text.size() >= TEXT_LIMIT) break;
    if (!read_member(archive.get(), index, state)) continue;
    // Starts each slide on a new line: "Plan" and "Costs" come out as two lines, in archive order,
    // which need not be slide order.
    if (!state.text.empty()) state.pending = '\n';
  }
  if (state.text.empty()) return std::nullopt;
  return std::move(state.text);
}

}  // namespace kelbo
