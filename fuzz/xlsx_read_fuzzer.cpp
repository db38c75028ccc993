// Fuzz target over the whole reader: any bytes either load as a workbook whose
// every value, format and width can be read, or fail with ReadError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cell_value.h"
#include "xlsx/read/workbook_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<tabvane::xlsx::Workbook> workbook;
  try {
    workbook = tabvane::xlsx::load_workbook_from_memory(data, size);
  } catch (const tabvane::xlsx::ReadError&) {
    return 0;
  }
  std::string text;
  for (std::size_t k = 0; k < workbook->sheet_count(); ++k) {
    const tabvane::xlsx::Sheet& sheet = workbook->sheet(k);
    const tabvane::UsedSize size = sheet.used_size();
    if (workbook->find_sheet(sheet.title()) == nullptr) __builtin_trap();
    sheet.visit_cells([&](std::int64_t row, std::int32_t col) {
      if (row < 1 || row > size.rows || col < 1 || col > size.cols) __builtin_trap();
      text.clear();
      tabvane::append_cell_text(text, sheet.value(row, col));
      const std::uint32_t style = sheet.style_index(row, col);
      const tabvane::xlsx::CellFormat& format = workbook->format(style);
      if (workbook->has_own_format(style) != (style != 0)) __builtin_trap();
      text += format.number_format;
    });
    for (std::int32_t col = 1; col <= size.cols + 1; ++col) (void)sheet.column_width(col);
    (void)sheet.default_column_width();
  }
  return 0;
}
