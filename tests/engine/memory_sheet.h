// An in-memory sheet for tests: cells set by (row, col), used size given or derived.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "values/sheet_view.h"

namespace tabvane::testing {

class MemorySheet : public SheetView {
 public:
  // Sets a cell; texts are copied into the sheet.
  void set(std::int64_t row, std::int32_t col, CellValue v) {
    if (v.kind == ValueKind::Text) {
      texts_[{row, col}] = std::string(v.text);
      v.text = texts_[{row, col}];
    }
    cells_[{row, col}] = v;
    size_.rows = std::max(size_.rows, row);
    size_.cols = std::max(size_.cols, col);
  }
  void set_size(UsedSize size) { size_ = size; }

  // Visits (row, col) of every set cell by row, then column, as a sparse
  // reader walks its stored cells.
  template <class F>
  void visit_stored(F&& visit) const {
    for (const auto& [at, value] : cells_) visit(at.first, at.second);
  }

  UsedSize used_size() const override { return size_; }
  CellValue value(std::int64_t row, std::int32_t col) const override {
    const auto it = cells_.find({row, col});
    return it == cells_.end() ? CellValue::none() : it->second;
  }

 private:
  UsedSize size_;
  std::map<std::pair<std::int64_t, std::int32_t>, CellValue> cells_;
  std::map<std::pair<std::int64_t, std::int32_t>, std::string> texts_;
};

}  // namespace tabvane::testing
