// The column text grammar (split, references, lists) and the column selection.
#include "engine/columns.h"

#include <algorithm>

#include "engine/keys.h"
#include "support/sheet_grid.h"
#include "support/utf8.h"

namespace tabvane {
namespace {

// Column numbers at or above this are held as this value: far past the last
// column of the format (16384), and exact for references of up to 8 letters.
constexpr std::int64_t saturated_column = std::int64_t{1} << 40;

// Removes every run of white space directly before or after a "," or ":".
std::string strip_around_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pending_begin = 0;  // start in `text` of the white-space run not yet copied
  std::size_t pending_end = 0;
  bool after_separator = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const char32_t c = utf8::next(text, pos);
    if (is_white_space(c)) {
      // Equal ends mean that no run is held yet; further white space then only moves the end.
      if (pending_begin == pending_end) pending_begin = begin;
      pending_end = pos;
      continue;
    }
    const bool separator = c == U',' || c == U':';
    // A held run is copied only between two characters that are not separators: "A B , C" becomes
    // "A B,C". White space at the start of the text is kept too, unless a separator follows it.
    if (!separator && !after_separator)
      out.append(text.substr(pending_begin, pending_end - pending_begin));
    pending_begin = pending_end = 0;
    out.append(text.substr(begin, pos - begin));
    after_separator = separator;
  }
  if (!after_separator) out.append(text.substr(pending_begin, pending_end - pending_begin));
  return out;
}

[[noreturn]] void fail(std::string_view col) {
  throw ColumnSpecError("不正な列指定: " + std::string(col));
}

}  // namespace

std::string diffstr;
ColumnSet diffcols;
std::string diffstr3;
ColumnSet diffcols2;
std::string diffstr2;

bool ColumnSet::contains(std::int64_t col) const {
  // upper_bound gives the first range that starts after col, so only the range before it can hold
  // col. With 1-3 and 7-9, column 5 stops at 7-9 and fails against the end 3.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), col,
                             [](std::int64_t c, const auto& r) { return c < r.first; });
  return it != ranges_.begin() && col <= std::prev(it)->second;
}

void ColumnSet::add(std::int64_t first, std::int64_t last) {
  if (first > last) std::swap(first, last);
  // Ranges that overlap or touch [first, last] merge into it.
  auto lo = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                             [](const auto& r, std::int64_t f) { return r.second < f - 1; });
  // With 1-3 and 7-9 held, adding 4-6 begins at 1-3 (3 is not below 4 - 1), widens to 1-6, then
  // takes in 7-9 because 7 <= 6 + 1, and leaves 1-9.
  auto hi = lo;
  while (hi != ranges_.end() && hi->first <= last + 1) {
    first = std::min(first, hi->first);
    last = std::max(last, hi->second);
    ++hi;
  }
  // erase returns the place after the removed ranges, so the merged range goes in where the order
  // holds, even when nothing was removed.
  lo = ranges_.erase(lo, hi);
  ranges_.insert(lo, {first, last});
}

std::vector<std::int64_t> ColumnSet::members_up_to(std::int64_t limit) const {
  std::vector<std::int64_t> out;
  for (const auto& [first, last] : ranges_) {
    // The cap at limit also keeps a range that ends in a saturated column from being walked to its
    // end.
    for (std::int64_t c = first; c <= std::min(last, limit); ++c) out.push_back(c);
  }
  return out;
}

std::pair<std::string, std::string> split_by_slash(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::int64_t col_letter_to_number(std::string_view col) {
  if (!std::all_of(col.begin(), col.end(), is_column_letter)) fail(col);
  return column_number(col, saturated_column);
}

ColumnSet parse_column_spec(std::string_view spec) {
  const std::string text = strip_around_separators(spec);
  ColumnSet set;
  std::size_t start = 0;
  // start equals the size for an empty last item, which is skipped below; after the last item it
  // is one past the size, which ends the loop.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string_view item = std::string_view(text).substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      const std::int64_t c = col_letter_to_number(item);
      set.add(c, c);
    } else {
      // A missing end reads as 0, and add puts the two ends in order, so ":C" and "C:" both give 0
      // to 3.
      const std::int64_t first = col_letter_to_number(item.substr(0, colon));
      const std::int64_t last = col_letter_to_number(item.substr(colon + 1));
      set.add(first, last);
    }
  }
  return set;
}

// The text decides, not the set: with diffstr non-empty and diffcols empty, no column is a key
// column.
bool is_key_column(std::int64_t col) { return diffstr.empty() || diffcols.contains(col); }

bool is_compare_column(std::int64_t col) { return diffstr3.empty() || diffcols2.contains(col); }

}  // namespace tabvane
