// UTF-8 decoding: code points, with each byte of a malformed
// sequence standing for itself (U+DC80 ... U+DCFF), so that two byte strings
// decode to the same code points only when they are equal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane::utf8 {

// Decodes the code point at `pos` of `s` and advances `pos` past it.
inline char32_t next(std::string_view s, std::size_t& pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  }
  if (len != 0 && s.size() - pos >= len) {
    std::size_t k = 1;
    for (; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[pos + k]);
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (k == len && cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      pos += len;
      return cp;
    }
  }
  ++pos;
  return 0xDC00 + c;
}

// Whether `cp` stands for a byte of a malformed sequence (see next).
constexpr bool is_malformed(char32_t cp) { return cp >= 0xDC80 && cp <= 0xDCFF; }

// Appends the UTF-8 bytes of the code point `cp` (at most U+10FFFF).
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Replaces `out` with the code points of `s`.
inline void decode(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(next(s, pos));
}

// Whether `s` is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
inline bool valid(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (is_malformed(next(s, pos))) return false;
  }
  return true;
}

// The number of code points of `s`.
inline std::size_t length(std::string_view s) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    next(s, pos);
    ++n;
  }
  return n;
}

// The UTF-16 code units of code point `cp`: two beyond U+FFFF, else one (so
// one for a byte of a malformed sequence, which is written as U+FFFD).
constexpr std::size_t utf16_units(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// The length of `s` in UTF-16 code units.
inline std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < s.size()) units += utf16_units(next(s, pos));
  return units;
}

}  // namespace tabvane::utf8
