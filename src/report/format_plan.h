// The formats of a handful of cells, composed from a series of writes of
// which the later one wins, then handed to the writer in one go.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "xlsx/format.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

class FormatPlan {
 public:
  // The cell's format so far (the default format when nothing was set yet).
  xlsx::CellFormat& at(std::uint32_t row, std::uint32_t col) { return cells_[{row, col}]; }

  void font(std::uint32_t row, std::uint32_t col, const xlsx::Font& font) {
    at(row, col).font = font;
  }
  void fill(std::uint32_t row, std::uint32_t col, const xlsx::Fill& fill) {
    at(row, col).fill = fill;
  }
  void border(std::uint32_t row, std::uint32_t col, const xlsx::Border& border) {
    at(row, col).border = border;
  }
  void alignment(std::uint32_t row, std::uint32_t col, const xlsx::Alignment& alignment) {
    at(row, col).alignment = alignment;
  }
  // A named cell style: replaces every part of the format.
  void style(std::uint32_t row, std::uint32_t col, const xlsx::CellFormat& format) {
    at(row, col) = format;
  }

  // Sets every planned cell's style in `sheet`.
  void flush(xlsx::WorkbookWriter& out, xlsx::SheetWriter& sheet) const {
    for (const auto& [cell, format] : cells_)
      sheet.set_style(cell.first, cell.second, out.style(format));
  }

 private:
  std::map<std::pair<std::uint32_t, std::uint32_t>, xlsx::CellFormat> cells_;
};

}  // namespace tabvane
