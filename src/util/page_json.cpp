#include "util/page_json.hpp"

#include <unicode/utf8.h>

#include <fmt/format.h>

#include <optional>

namespace kelbo {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void write_string(std::string_view text, std::string& out) {
  const auto length = static_cast<std::int32_t>(text.size());
  // Well-formed runs are escaped by nlohmann; each byte outside them becomes its surrogate.
  std::string run;
  // Must run before an escape is appended and once at the end, or the text would come out of order
  // or lose its tail.
  auto flush = [&] {
    if (run.empty()) return;
    const std::string quoted = Json(run).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    // The dumped run carries its own quotes; dropping the first and last character lets several
    // runs share one pair.
    out.append(quoted, 1, quoted.size() - 2);
    run.clear();
  };
  out.push_back('"');
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c = 0;
    // Moves `at` past one character, or past an ill-formed sequence and then sets `c` negative.
    U8_NEXT(text.data(), at, length, c);
    if (c >= 0) {
      run.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      continue;
    }
    flush();
    // An ill-formed sequence can be several bytes, such as a character cut short, and each gets
    // its own escape. ASCII is always well formed, so these bytes are 0x80 or above.
    for (std::int32_t i = start; i < at; ++i) {
      const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
      out += "\\udc";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  flush();
  out.push_back('"');
}

void write_value(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto& [key, item] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        // Keys take the same path as strings, since a file name may be a key too.
        write_string(key, out);
        out.push_back(':');
        write_value(item, out);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::string:
      write_string(value.get_ref<const std::string&>(), out);
      return;
    default:
      out += value.dump();
  }
}

// Reads exactly four hex digits in either case; nothing when fewer remain or one is not a hex
// digit.
std::optional<unsigned> hex_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9')
      value |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      value |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      value |= static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return value;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Between the text and the parser, an escaped byte is held as NUL and its two hex digits, and a
// real NUL as two NULs: no string from the page can be read the other way.
constexpr char kMark = '\0';

// Rewrites the escapes of lone surrogates in JSON text into the marks above. Answers whether
// any mark was written.
bool mark_escaped_bytes(std::string_view text, std::string& out) {
  // Only text inside string quotes is rewritten; the rest is copied for the parser to judge.
  bool marked = false;
  bool in_string = false;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      ++at;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++at;
      continue;
    }
    if (c != '\\' || at + 1 >= text.size()) {
      out.push_back(c);
      ++at;
      continue;
    }
    const auto unit = text[at + 1] == 'u' ? hex_unit(text, at + 2) : std::nullopt;
    if (!unit) {  // any other escape, kept as it is
      out.append(text.substr(at, 2));
      at += 2;
      continue;
    }
    if (is_high(*unit)) {
      // A successful hex_unit means at + 6 is at most the text's size, so substr cannot throw
      // here.
      const bool paired = text.substr(at + 6, 2) == "\\u" && hex_unit(text, at + 8) && is_low(*hex_unit(text, at + 8));
      if (paired) {
        // A true pair is one character beyond U+FFFF and stays whole, 12 characters of text; its
        // low half must not be taken for an escaped byte.
        out.append(text.substr(at, 12));
        at += 12;
      } else {
        out += "\\ufffd";
        at += 6;
      }
      continue;
    }
    // This order matters: is_low also covers 0xDC80 to 0xDCFF, so the byte range has to be tested
    // before it. What then reaches is_low is 0xDC00 to 0xDC7F, which write_string never produces.
    if (*unit == 0) {
      out += "\\u0000\\u0000";
      marked = true;
    } else if (*unit >= 0xDC80 && *unit <= 0xDCFF) {
      out += "\\u0000";
      out.push_back(kHex[(*unit >> 4) & 0xF]);
      out.push_back(kHex[*unit & 0xF]);
      marked = true;
    } else if (is_low(*unit)) {
      out += "\\ufffd";
    } else {
      out.append(text.substr(at, 6));
    }
    at += 6;
  }
  return marked;
}

// Lowercase letters are enough, because the digits of a mark come from kHex.
unsigned hex_digit(char c) { return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10); }

std::string unmark(const std::string& text) {
  // A parsed string can hold a NUL only through a mark, since JSON refuses raw control characters
  // in strings.
  if (text.find(kMark) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != kMark) {
      out.push_back(text[at++]);
    } else if (at + 1 < text.size() && text[at + 1] == kMark) {
      out.push_back(kMark);
      at += 2;
    } else if (at + 2 < text.size()) {
      // For "e9" this is 14 << 4 | 9, or 0xE9.
      out.push_back(static_cast<char>(hex_digit(text[at + 1]) << 4 | hex_digit(text[at + 2])));
      at += 3;
    } else {
      out.push_back(text[at++]);  // cannot happen: every mark was written with its digits
    }
  }
  return out;
}

Json unmark_value(const Json& value) {
  if (value.is_string()) return unmark(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (auto& item : value) out.push_back(unmark_value(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    // Keys are unmarked as well, and inserting them in turn keeps their order.
    for (auto& [key, item] : value.items()) out[unmark(key)] = unmark_value(item);
    return out;
  }
  return value;
}

}  // namespace

std::string write_page_json(const Json& value) {
  std::string out;
  write_value(value, out);
  return out;
}

Json read_page_json(std::string_view text) {
  std::string marked;
  const bool any = mark_escaped_bytes(text, marked);
  // With exceptions off, malformed text gives a discarded value instead of a throw.
  Json value = Json::parse(marked, nullptr, false);
  // Without marks no string needs changing, so the walk that copies the tree is skipped.
  if (!any || value.is_discarded()) return value;
  return unmark_value(value);
}

}  // namespace kelbo
