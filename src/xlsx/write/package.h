// The writer's package settings, for tests and benchmarks.
#pragma once

#include <memory>

#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx {

// The deflate level of every zip entry (chosen by bench/xlsx_write).
inline constexpr int default_deflate_level = 6;

// A new workbook that compresses its entries at `deflate_level` (0 stores, 1-9 deflate).
std::unique_ptr<WorkbookWriter> new_workbook(int deflate_level);

}  // namespace tabvane::xlsx
