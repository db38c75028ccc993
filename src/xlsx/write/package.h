// The writer's package settings, for tests and benchmarks.
#pragma once

#include <memory>

#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx {

// The deflate level of every zip entry. Measured by bench/xlsx_write
// (300,000 x 60 cells): level 1 saves in about a sixth of level 6's time for
// a file about 30% larger, and levels above 6 gain almost nothing.
inline constexpr int default_deflate_level = 1;

// A new workbook that compresses its entries at `deflate_level` (0 stores,
// 1-9 deflate: ISA-L's levels 1, 2 and 3 take them in thirds) on as many
// threads as the machine offers, or TABVANE_THREADS (1 to 64) when set.
std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level);

// The same with `threads` threads (at least 1) making and deflating the
// parts at save; the saved bytes do not depend on the number.
std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level, unsigned threads);

}  // namespace tabvane::xlsx
