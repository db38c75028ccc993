// Used size, row keys, key lists, the right trim and the similarity ratio.
#include "engine/keys.h"

#include <algorithm>

#include "engine/columns.h"
#include "engine/matcher.h"
#include "support/utf8.h"

namespace tabvane {

UsedSize gmax(const SheetView& ws) { return ws.used_size(); }

std::string gt(const SheetView& ws, std::int64_t row, std::int32_t cmax) {
  std::string key;
  for (std::int32_t c = 1; c <= cmax; ++c) {
    if (!is_key_column(c)) continue;
    const CellValue v = ws.value(row, c);
    if (v.empty()) {
      key += ' ';
    } else {
      append_cell_text(key, v);
    }
  }
  return key;
}

std::vector<std::string> key_list(const SheetView& ws) {
  const UsedSize size = gmax(ws);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(size.rows));
  for (std::int64_t row = 1; row <= size.rows; ++row) keys.push_back(gt(ws, row, size.cols));
  return keys;
}

KeyList trimmed_key_list(const SheetView& ws, const CellWalk& walk) {
  const UsedSize size = gmax(ws);
  const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(size.rows, 0));
  const auto cols = static_cast<std::size_t>(std::max<std::int32_t>(size.cols, 0));
  // key_column[c]: whether column c is a key column; before[c]: the key
  // columns among 1 .. c - 1, so a gap of empty key cells is one append.
  std::vector<char> key_column(cols + 1, 0);
  std::vector<std::int32_t> before(cols + 2, 0);
  for (std::size_t c = 1; c <= cols; ++c) {
    key_column[c] = is_key_column(static_cast<std::int64_t>(c)) ? 1 : 0;
    before[c + 1] = before[c] + key_column[c];
  }
  KeyList keys;
  keys.reserve(rows);
  std::string key;
  std::int64_t row_of_key = 0;  // the row whose key is in `key`, or 0 before the first
  std::int32_t next_col = 1;    // its first column not yet in it
  // Stores the keys of the rows before `row`: the one in `key`, and empty ones.
  const auto store_before = [&](std::int64_t row) {
    if (row_of_key > 0) {
      const std::string_view kept = right_trim(key);
      keys.push_back(kept, kept.size() != key.size());
      key.clear();
    }
    while (static_cast<std::int64_t>(keys.size()) + 1 < row) keys.push_back({});
  };
  walk([&](std::int64_t row, std::int32_t col, const CellValue& v) {
    if (row < 1 || row > size.rows || col < 1 || col > size.cols) return;
    if (!key_column[static_cast<std::size_t>(col)] || v.empty()) return;
    if (row < row_of_key || (row == row_of_key && col < next_col)) return;
    if (row != row_of_key) {
      store_before(row);
      row_of_key = row;
      next_col = 1;
    }
    key.append(static_cast<std::size_t>(before[static_cast<std::size_t>(col)] -
                                        before[static_cast<std::size_t>(next_col)]),
               ' ');
    append_cell_text(key, v);
    next_col = col + 1;
  });
  store_before(size.rows + 1);
  return keys;
}

bool is_white_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view right_trim(std::string_view text) {
  // Steps back one code point at a time. A malformed byte decodes as a code
  // point of its own, which is never white space, so the walk stops there
  // exactly as a forward decoding would.
  std::size_t end = text.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_white_space(last)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t pos = start;
    const char32_t c = utf8::next(text.substr(0, end), pos);
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

double similarity_ratio(std::string_view text1, std::string_view text2) {
  // Equal texts match whole (2n / 2n); the search would cost n² on long runs of one character.
  if (text1 == text2) return 1.0;
  thread_local Matcher matcher;
  thread_local std::vector<char32_t> a;
  thread_local std::vector<char32_t> b;
  utf8::decode(text1, a);
  utf8::decode(text2, b);
  matcher.set_text2(b);
  return ratio_of(matcher.matches(a), a.size() + b.size());
}

bool is_similar(std::string_view str1, std::string_view str2, double threshold) {
  return similarity_ratio(str1, str2) >= threshold;
}

}  // namespace tabvane
