/*
 * Turns a file's raw bytes into UTF-8 and notes which other encoding was assumed, if any. The
 * bytes are loaded whole, then tried in a fixed order: a UTF-16 mark, valid UTF-8, and last a
 * single-byte code page that has a result for every byte. No content is refused, so only a failed
 * read gives no text.
 */
#include "extract/plain_text.hpp"

#include <array>

#include "extract/file_bytes.hpp"
#include "extract/utf8_decoder.hpp"
#include "log/log.hpp"
#include "util/utf8.hpp"

namespace kelbo {
namespace {

// Bytes 0x80..0x9F of Windows-1252; the five bytes the code page leaves unassigned are U+FFFD.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  //
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit_at = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
  };
  const std::size_t units = bytes.size() / 2;  // a last odd byte is ignored
  for (std::size_t u = 0; u < units; ++u) {
    const char16_t unit = unit_at(u * 2);
    // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = U+1F600. The test on u + 1 keeps a high surrogate in last place from reading past the end.
    if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
      const char16_t next = unit_at((u + 1) * 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (next - 0xDC00));
        ++u;
        continue;
      }
    }
    const bool lone_surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    append_utf8(out, lone_surrogate ? REPLACEMENT_CHARACTER : char32_t{unit});
  }
  return out;
}

std::string decode_windows_1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    // Outside 0x80..0x9F the byte is its own code point: 0xE9 becomes U+00E9, while 0x80 takes
    // table entry 0, U+20AC.
    append_utf8(out, b >= 0x80 && b <= 0x9F ? char32_t{kWindows1252High[b - 0x80]} : char32_t{b});
  }
  return out;
}

}  // namespace

DecodedText decode_plain_text(std::string_view bytes) {
  // 0xFF and 0xFE never occur in valid UTF-8, so testing these marks first takes no UTF-8 file
  // away.
  if (bytes.starts_with("\xFF\xFE")) return {decode_utf16(bytes.substr(2), true), "UTF-16"};
  if (bytes.starts_with("\xFE\xFF")) return {decode_utf16(bytes.substr(2), false), "UTF-16"};
  if (is_valid_utf8(bytes)) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return {std::string(bytes), nullptr};
  }
  return {decode_windows_1252(bytes), "Windows-1252"};
}

std::optional<std::string> plain_text(const std::filesystem::path& path) {
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto decoded = decode_plain_text(std::string_view(bytes->data(), bytes->size()));
  if (decoded.encoding) log::target("kelbo_lib::extract").debug("read {} as {}", path.string(), decoded.encoding);
  return std::move(decoded.text);
}

}  // namespace kelbo
