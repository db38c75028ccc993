// The runs of removed and added characters in a changed cell's text.
#include "report/change_runs.h"

#include "engine/matcher.h"
#include "support/constants.h"
#include "support/utf8.h"

namespace tabvane {

namespace {

// The bytes of the next `count` characters of `s` from `pos`, which moves past them.
std::uint32_t bytes_of(std::string_view s, std::size_t& pos, std::size_t count) {
  const std::size_t start = pos;
  for (; count > 0; --count) utf8::next(s, pos);
  return static_cast<std::uint32_t>(pos - start);
}

// Appends a run, joined to the last one when their fonts agree.
void put(std::vector<xlsx::TextRun>& runs, std::size_t first, std::uint32_t bytes,
         xlsx::RunFontId font) {
  if (bytes == 0) return;
  if (runs.size() > first && runs.back().font == font) {
    runs.back().bytes += bytes;
  } else {
    runs.push_back({bytes, font});
  }
}

}  // namespace

bool change_runs(std::string_view left, std::string_view right, ChangeFonts fonts,
                 std::vector<xlsx::TextRun>& runs) {
  // A text of more bytes than four per character surely has too many characters.
  if (left.empty() || right.empty() || left.size() > 4 * max_marked_chars ||
      right.size() > 4 * max_marked_chars) {
    return false;
  }
  thread_local Matcher matcher;
  thread_local std::vector<char32_t> a;
  thread_local std::vector<char32_t> b;
  thread_local std::vector<Matcher::Block> blocks;
  utf8::decode(left, a);
  utf8::decode(right, b);
  if (a.size() > max_marked_chars || b.size() > max_marked_chars) return false;
  matcher.set_text2(b);
  matcher.matching_blocks(a, blocks);
  std::size_t common = 0;
  for (const Matcher::Block& m : blocks) common += m.size;
  if (common == 0 || (common == a.size() && common == b.size())) return false;
  const std::size_t first = runs.size();
  std::size_t pos = 0;
  std::size_t at = 0;  // characters of `left` done
  for (const Matcher::Block& m : blocks) {
    put(runs, first, bytes_of(left, pos, m.i - at), fonts.removed);
    put(runs, first, bytes_of(left, pos, m.size), 0);
    at = m.i + m.size;
  }
  put(runs, first, bytes_of(left, pos, a.size() - at), fonts.removed);
  put(runs, first, static_cast<std::uint32_t>(chgmk.size()), 0);
  pos = 0;
  at = 0;
  for (const Matcher::Block& m : blocks) {
    put(runs, first, bytes_of(right, pos, m.j - at), fonts.added);
    put(runs, first, bytes_of(right, pos, m.size), 0);
    at = m.j + m.size;
  }
  put(runs, first, bytes_of(right, pos, b.size() - at), fonts.added);
  return true;
}

}  // namespace tabvane
