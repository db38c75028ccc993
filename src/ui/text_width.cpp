// Display widths by the Unicode East Asian Width property (ICU), and shrink_text.
#include "ui/text_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace tabvane {

namespace {

// One decoded character and where it stands in the UTF-8 text.
struct Char {
  char32_t c;
  std::size_t begin;
  std::size_t end;
};

// Decodes `s` into characters; a malformed byte sequence counts as U+FFFD.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t begin = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    out.push_back(
        {static_cast<char32_t>(c), static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
  }
  return out;
}

}  // namespace

int char_width(char32_t c) {
  switch (u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH)) {
    case U_EA_FULLWIDTH:
    case U_EA_WIDE:
    case U_EA_AMBIGUOUS:
      return 2;
    default:
      return 1;
  }
}

int str_width(std::string_view s) {
  int width = 0;
  for (const Char& ch : decode(s)) width += char_width(ch.c);
  return width;
}

std::string trim_to_width(std::string_view s, int max_width) {
  int width = 0;
  for (const Char& ch : decode(s)) {
    width += char_width(ch.c);
    if (width > max_width) return std::string(s.substr(0, ch.begin));
  }
  return std::string(s);
}

std::string shrink_text(std::string_view p, int slen) {
  if (str_width(p) <= slen) return std::string(p);
  const std::string head = trim_to_width(p, shrink_head_width);
  const int tail_width = slen - str_width(head) - str_width(shrink_ellipsis);
  if (tail_width <= 0) return trim_to_width(p, slen);

  // The tail: characters taken from the end while they fit into tail_width.
  const std::vector<Char> chars = decode(p);
  std::size_t tail_begin = p.size();
  int width = 0;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    width += char_width(it->c);
    if (width > tail_width) break;
    tail_begin = it->begin;
  }
  std::string out = head;
  out += shrink_ellipsis;
  out += p.substr(tail_begin);
  return out;
}

}  // namespace tabvane
