#pragma once
// UTF-8 that arrives in pieces: a character cut at the end of one piece is completed by the next,
// and each ill-formed part becomes one U+FFFD (the Unicode standard's "maximal subpart" rule, the
// same as browsers and Rust's lossy conversion).

#include <string>
#include <string_view>

namespace kelbo {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

class Utf8Decoder {
 public:
  // Calls on_char(char32_t) for every character the bytes complete. When on_char answers false
  // the decoding stops there: feed answers false and the remaining bytes are dropped.
  template <class OnChar>
  bool feed(std::string_view bytes, OnChar&& on_char);

  // The end of the input: a character left incomplete becomes U+FFFD.
  template <class OnChar>
  bool finish(OnChar&& on_char);

 private:
  void reset() {
    code_point_ = 0;
    seen_ = needed_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
  }

  char32_t code_point_ = 0;
  int seen_ = 0;
  int needed_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t c);

template <class OnChar>
bool Utf8Decoder::feed(std::string_view bytes, OnChar&& on_char) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (needed_ == 0) {
      ++i;
      if (b < 0x80) {
        if (!on_char(char32_t{b})) return false;
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        code_point_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower_ = 0xA0;
        if (b == 0xED) upper_ = 0x9F;  // no surrogates
        needed_ = 2;
        code_point_ = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower_ = 0x90;
        if (b == 0xF4) upper_ = 0x8F;  // nothing above U+10FFFF
        needed_ = 3;
        code_point_ = b & 0x07;
      } else {
        if (!on_char(REPLACEMENT_CHARACTER)) return false;
      }
      continue;
    }
    if (b < lower_ || b > upper_) {
      // The sequence so far is one ill-formed part; this byte starts afresh (not consumed).
      reset();
      if (!on_char(REPLACEMENT_CHARACTER)) return false;
      continue;
    }
    ++i;
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (++seen_ == needed_) {
      const char32_t complete = code_point_;
      reset();
      if (!on_char(complete)) return false;
    }
  }
  return true;
}

template <class OnChar>
bool Utf8Decoder::finish(OnChar&& on_char) {
  if (needed_ == 0) return true;
  reset();
  return on_char(REPLACEMENT_CHARACTER);
}

}  // namespace kelbo
