// The summary sheet: the fixed upper part, one row per compared pair, the
// summary table, the notes and the footer line.
#pragma once

#include <cstdint>
#include <string>

#include "engine/pairs.h"
#include "report/format_plan.h"
#include "report/formulas.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// The header row of the summary table; summary rows follow from the next row.
inline constexpr std::uint32_t summary_header_row = 21;

// The last column the summary sheet prints (P): the sign-off boxes end in L,
// and the longest instruction, C13, runs on into about P.
inline constexpr std::uint32_t summary_print_last_col = 16;

// Column widths, rows 1 to 21 and the print layout.
void write_summary_top(xlsx::SheetWriter& ws, FormatPlan& formats, const std::string& fname1,
                       const std::string& fname2);

// The summary row of pair `pair_number` at row `r`; `counts` are what its
// detail sheet holds, for the values of the row's formulas.
void write_summary_row(xlsx::SheetWriter& ws, FormatPlan& formats, std::uint32_t r,
                       std::size_t pair_number, const shdataclass& pair, const FlagCounts& counts);

// The summary table and its borders over rows 21 to tidx2 - 1 and the notes
// below it; returns the row of the footer line.
std::uint32_t write_summary_table_and_notes(xlsx::SheetWriter& ws, FormatPlan& formats,
                                            std::uint32_t tidx2);

// The footer line at row `r`, with the run's duration in seconds.
void write_summary_footer(xlsx::SheetWriter& ws, FormatPlan& formats, std::uint32_t r,
                          double seconds);

}  // namespace tabvane
