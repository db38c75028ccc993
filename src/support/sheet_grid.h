// The grid of a worksheet: its size limits and its column letters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tabvane {

// The last row and the last column (XFD) a sheet can hold.
inline constexpr std::int64_t max_sheet_rows = 1'048'576;
inline constexpr std::int64_t max_sheet_columns = 16'384;

// Whether `c` is an ASCII letter, A to Z or a to z.
constexpr bool is_column_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Appends the letters of the 1-based column `col` (1 -> A, 27 -> AA; 0 -> nothing).
void append_column_letters(std::string& out, std::uint64_t col);
// The same letters written at `out` (at most 14 of them); returns the end.
char* put_column_letters(char* out, std::uint64_t col);

// The letters of the 1-based column `col`.
std::string column_letters(std::uint64_t col);

// The number of a run of column letters in either case ("" -> 0, "xfd" ->
// 16384), held at `cap` (below 2^58) once it reaches it. Every character must
// be a letter.
std::int64_t column_number(std::string_view letters, std::int64_t cap);

}  // namespace tabvane
