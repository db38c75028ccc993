// The writer's package settings, for tests and benchmarks.
#pragma once

#include <memory>

#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx {

// The deflate level of every zip entry. Measured by bench/xlsx_write
// (300,000 x 60 cells): level 1 saves in about a sixth of level 6's time for
// a file about 30% larger, and levels above 6 gain almost nothing.
inline constexpr int default_deflate_level = 1;

// A new workbook that compresses its entries at `deflate_level` (0 stores, 1-9 deflate).
std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level);

}  // namespace tabvane::xlsx
