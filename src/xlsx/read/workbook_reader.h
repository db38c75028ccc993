// Reading .xlsx workbooks: worksheet titles, cell values as last calculated,
// cell formats and column widths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "values/sheet_view.h"
#include "xlsx/format.h"
#include "xlsx/read/limits.h"

namespace tabvane::xlsx {

// Any failure to read a workbook; the message says what is wrong and where
// (part and element), e.g. "xl/worksheets/sheet1.xml: cell reference 'XFE1' is beyond XFD1048576".
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a sheet that a workbook lists is when it is no worksheet (and so
// cannot be compared).
enum class ListedSheetKind : std::uint8_t {
  None,         // no such sheet is listed (or it is a worksheet)
  ChartSheet,   // a chart on a sheet of its own
  DialogSheet,  // an old dialog sheet
  MacroSheet,   // an old macro sheet
  WithoutPart,  // listed with an empty relationship id: no part (a removed VBA module's sheet)
  Other,        // a relationship of another type
};

// One loaded worksheet. Implements the engine's sheet view.
class Sheet : public SheetView {
 public:
  virtual const std::string& title() const = 0;
  // The xf index of the cell's `s` attribute (0 when absent or outside the used size).
  virtual std::uint32_t style_index(std::int64_t row, std::int32_t col) const = 0;
  // The width of column `col` (1-based) when the sheet gives one, else absent.
  virtual std::optional<double> column_width(std::int32_t col) const = 0;
  // sheetFormatPr/@defaultColWidth, absent when absent.
  virtual std::optional<double> default_column_width() const = 0;
  // Calls `visit(row, col)` for every cell that has a value or a style, by
  // row, then column. Sparse sheets are walked without scanning empty cells.
  virtual void visit_cells(
      const std::function<void(std::int64_t row, std::int32_t col)>& visit) const {
    const UsedSize size = used_size();
    for (std::int64_t r = 1; r <= size.rows; ++r) {
      for (std::int32_t c = 1; c <= size.cols; ++c) {
        if (!value(r, c).empty() || style_index(r, c) != 0) visit(r, c);
      }
    }
  }
  // Calls `visit(row, col, value)` for the cells visit_cells visits, with
  // their values (none for a cell with only a style).
  virtual void visit_values(const std::function<void(std::int64_t row, std::int32_t col,
                                                     const CellValue& value)>& visit) const {
    visit_cells([&](std::int64_t r, std::int32_t c) { visit(r, c, value(r, c)); });
  }
  // Calls `visit(col, value, style)` for the cells of `row` that visit_cells
  // visits, by column, with their values and xf indexes.
  virtual void visit_row(std::int64_t row,
                         const std::function<void(std::int32_t col, const CellValue& value,
                                                  std::uint32_t style)>& visit) const {
    const std::int32_t cols = used_size().cols;
    for (std::int32_t c = 1; c <= cols; ++c) {
      const CellValue v = value(row, c);
      const std::uint32_t style = style_index(row, c);
      if (!v.empty() || style != 0) visit(c, v, style);
    }
  }
};

// A worksheet look-up that the asker may still take back (see
// Workbook::find_sheet_tentatively). Destroying it without keep() takes it back.
class TentativeSheet {
 public:
  virtual ~TentativeSheet() = default;
  // Makes the look-up count as a find_sheet() of its title and gives what that
  // gives: the sheet, null, or the same failure thrown. Call it at most once.
  virtual const Sheet* keep() = 0;
};

// An open workbook: its worksheet titles in workbook order, with the styles.
// A worksheet's cells are loaded when it is first asked for (sheet() or
// find_sheet()), once: later calls return the same Sheet, and titles that
// point at one worksheet part share its cells. A worksheet that cannot be
// loaded throws ReadError from that call and from every later call for it;
// the other worksheets stay usable. Loading is serialized, so the workbook
// may be asked from several threads; a loaded Sheet does not change.
class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual std::size_t sheet_count() const = 0;
  // The title of worksheet `index`, without loading it.
  virtual const std::string& sheet_title(std::size_t index) const { return sheet(index).title(); }
  // Worksheet `index`, loaded on first use. Throws ReadError when it cannot be loaded.
  virtual const Sheet& sheet(std::size_t index) const = 0;
  // The first worksheet whose title equals `title` exactly, loaded on first
  // use, or null. Throws ReadError when it cannot be loaded.
  virtual const Sheet* find_sheet(const std::string& title) const = 0;
  // find_sheet(title), done so that it can be taken back: its keep() gives
  // what find_sheet would have given, and dropping it leaves the workbook as
  // if it had never been asked (nothing kept loaded, no failure remembered,
  // budgets as they were; what was read may be remembered aside, so that a
  // later look-up of it need not read it again). Between this call and keep()
  // or the drop, nothing else may be loaded from the workbook. This default
  // does the look-up only at keep(); a workbook may do it at once, so that
  // another workbook can load on another thread meanwhile, and may then stop
  // it when `stop` is requested (the asker will drop it).
  virtual std::unique_ptr<TentativeSheet> find_sheet_tentatively(
      const std::string& title, const std::stop_token& stop = {}) const;
  // What the workbook lists under `title` when no worksheet has that title:
  // why find_sheet gives null for a title the workbook does list. None for a
  // worksheet's title and for a title not listed.
  virtual ListedSheetKind other_sheet_kind(const std::string& /*title*/) const {
    return ListedSheetKind::None;
  }
  // Whether a cell with this xf index has formatting of its own (xf other than 0).
  virtual bool has_own_format(std::uint32_t style_index) const = 0;
  // The resolved format of an xf index (theme and indexed colours as RGB,
  // fonts with their explicit name). Out-of-range indexes were refused at load.
  virtual CellFormat format(std::uint32_t style_index) const = 0;
};

// Opens a workbook: reads its structure and styles; worksheets are loaded on
// use (see Workbook). Throws ReadError, whose message does not name the
// file (see open_failure in file_kind.h): what the file is when it is not a
// workbook ("a CSV or text file, not an .xlsx workbook"), else what is wrong.
std::unique_ptr<Workbook> load_workbook(const std::filesystem::path& path);

// Opens a workbook from the bytes of an .xlsx file held in memory (copied:
// the caller's bytes may go). Throws ReadError.
std::unique_ptr<Workbook> load_workbook_from_memory(const void* data, std::size_t size);

// The worksheet titles in workbook order, without parsing any sheet's cells.
// Throws ReadError, as load_workbook does.
std::vector<std::string> sheet_titles(const std::filesystem::path& path);

namespace read_detail {
class ZipArchive;
// Opens a workbook over an open package, which the workbook keeps; the
// package's budgets apply to everything the workbook reads, and `cells` to
// the cells of its sheets. Throws ReadError.
std::unique_ptr<Workbook> open_workbook(std::unique_ptr<ZipArchive> zip, CellBudget cells = {});
}  // namespace read_detail

}  // namespace tabvane::xlsx
