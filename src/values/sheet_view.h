// The read-only view of a loaded sheet that the engine and the report work on.
#pragma once

#include <cstdint>

#include "values/cell_value.h"

namespace tabvane {

// A sheet's used size: its last row and last column (0, 0 for no cell).
struct UsedSize {
  std::int64_t rows = 0;
  std::int32_t cols = 0;
};

// Implemented by the xlsx reader for loaded sheets and by tests in memory.
class SheetView {
 public:
  virtual ~SheetView() = default;
  virtual UsedSize used_size() const = 0;
  // The value of the cell at 1-based (row, col); none outside the used size.
  // Texts stay valid as long as the view lives.
  virtual CellValue value(std::int64_t row, std::int32_t col) const = 0;
};

}  // namespace tabvane
