// Fuzz target over the whole reader: any bytes either open as a workbook whose
// every worksheet either loads, with every value, format and width readable,
// or fails with ReadError; or fail to open with ReadError.
//
// An input that is a zip package is read as it is. So that mutations reach the
// XML parsers directly, other inputs are wrapped into a package first: an
// input beginning with '<' is the sheet XML, "s:" + XML the styles part and
// "t:" + XML the shared strings part, beside fixed other parts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_package.h"
#include "values/cell_value.h"
#include "xlsx/read/workbook_reader.h"

namespace {

using tabvane::fuzz::fixed_shared_strings;
using tabvane::fuzz::fixed_sheet;
using tabvane::fuzz::fixed_styles;

std::string wrap(std::string_view sheet, std::string_view styles, std::string_view sst) {
  return tabvane::fuzz::wrap({{"S"}, {std::string(sheet)}, std::string(styles), std::string(sst)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string package;
  if (input.substr(0, 1) == "<") {
    package = wrap(input, fixed_styles, fixed_shared_strings);
  } else if (input.substr(0, 2) == "s:") {
    package = wrap(fixed_sheet, input.substr(2), fixed_shared_strings);
  } else if (input.substr(0, 2) == "t:") {
    package = wrap(fixed_sheet, fixed_styles, input.substr(2));
  } else {
    package = std::string(input);
  }
  std::unique_ptr<tabvane::xlsx::Workbook> workbook;
  try {
    workbook = tabvane::xlsx::load_workbook_from_memory(package.data(), package.size());
  } catch (const tabvane::xlsx::ReadError&) {
    return 0;
  }
  std::string text;
  for (std::size_t k = 0; k < workbook->sheet_count(); ++k) {
    const tabvane::xlsx::Sheet* loaded = nullptr;
    try {
      loaded = &workbook->sheet(k);
    } catch (const tabvane::xlsx::ReadError&) {
      continue;
    }
    const tabvane::xlsx::Sheet& sheet = *loaded;
    if (sheet.title() != workbook->sheet_title(k)) __builtin_trap();
    const tabvane::UsedSize used = sheet.used_size();
    if (workbook->find_sheet(sheet.title()) == nullptr) __builtin_trap();
    sheet.visit_cells([&](std::int64_t row, std::int32_t col) {
      if (row < 1 || row > used.rows || col < 1 || col > used.cols) __builtin_trap();
      text.clear();
      tabvane::append_cell_text(text, sheet.value(row, col));
      const std::uint32_t style = sheet.style_index(row, col);
      const tabvane::xlsx::CellFormat& format = workbook->format(style);
      if (workbook->has_own_format(style) != (style != 0)) __builtin_trap();
      text += format.number_format;
    });
    for (std::int32_t col = 1; col <= used.cols + 1; ++col) (void)sheet.column_width(col);
    (void)sheet.default_column_width();
  }
  return 0;
}
