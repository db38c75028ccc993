// Row keys, the right trim and the similarity ratio.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/key_list.h"
#include "values/sheet_view.h"

namespace tabvane {

// The used size (rmax, cmax) of a sheet.
UsedSize gmax(const SheetView& ws);

// The row key of `row` over columns 1..cmax, reading the key columns of the
// column selection.
std::string gt(const SheetView& ws, std::int64_t row, std::int32_t cmax);

// The key list of a sheet: gt for rows 1..rmax with the sheet's own size.
std::vector<std::string> key_list(const SheetView& ws);

// Calls its argument with (row, col, value) of every stored cell of a
// sheet, by row, then column; cells without a value may be among them.
using CellWalk =
    std::function<void(const std::function<void(std::int64_t, std::int32_t, const CellValue&)>&)>;

// The key list with every key right-trimmed, which is all the alignment
// looks at, built from the cells that `walk` visits: the work and the memory
// follow the stored cells (and the empty key cells between them), not the
// used range, so a sparse sheet costs what it holds. Each key is joined in
// one buffer kept for the whole walk and stored once, trimmed, in the list's
// blocks. The list marks the rows whose trim took characters of a value,
// whose key is then not its untrimmed join without the spaces of the empty
// cells after it. A cell that comes back to an earlier row or column is not
// looked at.
KeyList trimmed_key_list(const SheetView& ws, const CellWalk& walk);

// Whether code point `c` is one of the 29 white-space characters.
bool is_white_space(char32_t c);

// `text` (UTF-8) without its trailing white space.
std::string_view right_trim(std::string_view text);

// The Ratcliff/Obershelp ratio over code points (text1 is the left side's).
double similarity_ratio(std::string_view text1, std::string_view text2);

// similarity_ratio(str1, str2) >= threshold.
bool is_similar(std::string_view str1, std::string_view str2, double threshold);

}  // namespace tabvane
