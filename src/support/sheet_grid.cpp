// Column letters in bijective base 26, both ways.
#include "support/sheet_grid.h"

#include <algorithm>
#include <array>

namespace tabvane {

char* put_column_letters(char* out, std::uint64_t col) {
  std::array<char, 16> buffer;  // 26^14 > 2^64
  std::size_t n = 0;
  // Taking 1 off first maps 1..26 to A..Z, as there is no zero digit: 28 gives B, then 1 gives A.
  // The lowest letter comes first, so the copy below runs backwards to write AB.
  for (; col > 0; col = (col - 1) / 26) buffer[n++] = static_cast<char>('A' + (col - 1) % 26);
  while (n > 0) *out++ = buffer[--n];
  return out;
}

void append_column_letters(std::string& out, std::uint64_t col) {
  std::array<char, 16> letters;
  out.append(letters.data(), put_column_letters(letters.data(), col));
}

std::string column_letters(std::uint64_t col) {
  std::string out;
  append_column_letters(out, col);
  return out;
}

std::int64_t column_number(std::string_view letters, std::int64_t cap) {
  std::int64_t number = 0;
  for (const char c : letters) {
    const int place = (c | 0x20) - 'a' + 1;
    // Testing the cap before multiplying keeps a long run from overflowing.
    number = number >= cap ? cap : std::min(number * 26 + place, cap);
  }
  return number;
}

}  // namespace tabvane
