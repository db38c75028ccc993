// The formulas of the result workbook, each made together with the value
// that a spreadsheet application computes for it: the writer stores that
// value beside the formula for readers that compute nothing, and as both
// are made here, side by side, the one cannot drift from the other.
#pragma once

#include <cstdint>
#include <string>

#include "values/cell_value.h"

namespace tabvane {

struct Formula {
  std::string text;  // begins with "="
  CellValue value;   // a text value points to a literal
};

// The first detail row of a detail sheet; rows 1 to 4 are its frame.
inline constexpr std::uint32_t first_detail_row = 5;

// Column A of detail row r: "=ROW() - 4", the row's ordinal among the detail rows.
Formula running_number(std::uint32_t r);

// What a detail sheet holds in the columns that its summary row looks at,
// below its headers: the rows flagged "x" in F, and of those the rows with a
// value in D (check1) and in E (check2).
struct FlagCounts {
  std::int64_t flagged = 0;
  std::int64_t checked1 = 0;
  std::int64_t checked2 = 0;
};

// The formulas of the summary row at row r for the detail sheet titled `sheet`.
struct SummaryFormulas {
  Formula g;  // "あり" or "なし"
  Formula h;  // the flagged rows
  Formula j;  // "OK" when every flagged row has a check1 mark, else "NG"
  Formula k;  // the same for check2
};
SummaryFormulas summary_formulas(const std::string& sheet, std::uint32_t r,
                                 const FlagCounts& counts);

}  // namespace tabvane
