// Writing a new .xlsx workbook: sheets, values, formulas, deduplicated
// styles, widths, links, tables, conditional formats, frozen panes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "values/cell_value.h"
#include "xlsx/format.h"

namespace tabvane::xlsx {

// Any failure to write or save; the message says what failed.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The index of a deduplicated cell format in the result workbook (0 = default).
using StyleId = std::uint32_t;

// A table over a range whose first row is the header row.
struct TableSpec {
  std::string display_name;  // also used as the table's name
  std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;  // 1-based, inclusive
  std::string style_name;  // any text; the workbook need not define it
  bool show_first_column = false;
  bool show_last_column = false;
  bool show_row_stripes = true;
  bool show_column_stripes = false;
};

// A conditional format of the cell-value kind: notEqual `formula`.
struct ConditionalFormatSpec {
  std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
  std::string formula;  // e.g. "S5" (relative to the range's top-left cell)
  bool stop_if_true = true;
  Fill fill;  // differential format: fill and font
  Font font;
};

// How a sheet prints. Margins are in inches.
struct PageSetup {
  bool landscape = false;
  // The format's paper size code (1 Letter, 9 A4); 0 leaves it to the application.
  std::uint32_t paper_size = 0;
  // Fitted to `fit_width` pages across and `fit_height` down (0: as many as
  // needed), or, without `fit`, printed at `scale` percent (10 to 400).
  bool fit = false;
  std::uint32_t fit_width = 1, fit_height = 0;
  std::uint32_t scale = 100;
  // With `fit` and fit_width 1: when the printed columns need a scale below
  // this percent to fit one page across (as estimated from the column
  // widths and the paper), they print at this scale on pages side by side
  // instead. 0: always fitted.
  std::uint32_t min_fit_scale = 0;
  bool over_then_down = false;  // the order of the pages when they go across
  bool centre_horizontally = false;
  double margin_left = 0.7, margin_right = 0.7, margin_top = 0.75, margin_bottom = 0.75;
  double margin_header = 0.3, margin_footer = 0.3;
  // Header and footer in the format's codes ("&L&A&R&P / &N"); empty: none.
  std::string header, footer;
  // The print area: rows and columns, 1-based and inclusive. A last row of 0
  // is the last row with a written cell, and a last column of 0 the last
  // column with one, as the sheet stands when it is saved. first_row 0: no
  // print area (the whole sheet).
  std::uint32_t area_first_row = 0, area_first_col = 1, area_last_row = 0, area_last_col = 0;
  // Rows and columns printed on every page (first 0: none).
  std::uint32_t title_first_row = 0, title_last_row = 0;
  std::uint32_t title_first_col = 0, title_last_col = 0;
};

// The format of a run of a rich text; 0 is the cell's own font (the run has
// no format of its own).
using RunFontId = std::uint32_t;

// A piece of a rich text: its next `bytes` bytes in font `font`.
struct TextRun {
  std::uint32_t bytes = 0;
  RunFontId font = 0;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// A text and the hash under which a workbook's shared string table files
// it, worked out ahead of writing, on any thread: the text as set_value
// stores it (cut to the cell limit), viewed, not copied.
class HashedText {
 public:
  HashedText() : HashedText(std::string_view()) {}
  explicit HashedText(std::string_view text);
  std::string_view text() const { return text_; }
  std::uint64_t hash() const { return hash_; }

 private:
  std::string_view text_;
  std::uint64_t hash_;
};

class SheetWriter {
 public:
  virtual ~SheetWriter() = default;
  virtual const std::string& title() const = 0;

  // A value of its own kind (a text stays a text even when it begins with
  // "="). Dates and times become serial numbers; a style without a date/time
  // number format gets a fitting one. Texts over 32,767 characters are cut.
  virtual void set_value(std::uint32_t row, std::uint32_t col, const CellValue& value) = 0;
  // set_value(row, col, CellValue::of_text(text.text())), the hash taken as given.
  virtual void set_text(std::uint32_t row, std::uint32_t col, const HashedText& text) {
    set_value(row, col, CellValue::of_text(text.text()));
  }
  // Says that `text` is to be written soon, so that the writer can make
  // ready for it (bring the part of its tables where the text would be found
  // closer). Writes nothing.
  virtual void expect_text(const HashedText& text) { static_cast<void>(text); }
  // A text made of runs: the runs' bytes add up to the text's, and each ends
  // on a character boundary. Cut as set_value cuts a text, the runs with it:
  // a run past the cut is dropped, the run at it shortened. A text whose runs
  // all have the cell's own font is stored as a plain text.
  virtual void set_rich_text(std::uint32_t row, std::uint32_t col, std::string_view text,
                             std::span<const TextRun> runs) = 0;
  // A formula cell; `formula` starts with "=". `cached` is the value that a
  // spreadsheet application computes for it, stored beside it for readers
  // that compute nothing: a text, a number or a truth value, or none. A
  // date or time is refused (WriteError).
  virtual void set_formula(std::uint32_t row, std::uint32_t col, std::string_view formula,
                           const CellValue& cached) = 0;
  // The cell's format; the later call wins. Does not touch the value.
  virtual void set_style(std::uint32_t row, std::uint32_t col, StyleId style) = 0;
  // Gives the columns from `to_col` on of `row` the cells of columns
  // first_col..last_col as written so far, values and formats (a column
  // without a cell gives none); to_col lies right of last_col.
  virtual void copy_cells(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                          std::uint32_t to_col) = 0;
  // set_style on each cell of columns first_col..last_col of `row`; a writer
  // may keep such a stretch of cells without value as one entry.
  virtual void set_style_run(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                             StyleId style) {
    for (std::uint32_t col = first_col; col <= last_col; ++col) set_style(row, col, style);
  }

  virtual void set_column_width(std::uint32_t col, double width) = 0;
  virtual void set_column_hidden(std::uint32_t col, bool hidden) = 0;
  virtual void set_row_height(std::uint32_t row, double points) = 0;
  virtual void set_hyperlink_url(std::uint32_t row, std::uint32_t col, std::string_view url) = 0;
  // A link to a place in the workbook, e.g. "'tabvane'!A1" (without "#").
  // A leading "#" is accepted and dropped.
  virtual void set_hyperlink_location(std::uint32_t row, std::uint32_t col,
                                      std::string_view location) = 0;
  // A table; its header cells are written as texts equal to its column names
  // at save. A range without a data row writes no table. An invalid name, a
  // name already used in the workbook or an overlap with another table of
  // the sheet throws WriteError.
  virtual void add_table(const TableSpec& table) = 0;
  // A range without rows or columns (last before first) writes nothing.
  virtual void add_conditional_format(const ConditionalFormatSpec& cf) = 0;
  // Freezes the rows above `row` and the columns left of `col` (N5 -> 5, 14).
  virtual void freeze_panes(std::uint32_t row, std::uint32_t col) = 0;
  // How the sheet prints; the later call wins. Nothing on screen changes.
  virtual void set_page_setup(const PageSetup& setup) = 0;
};

class WorkbookWriter {
 public:
  virtual ~WorkbookWriter() = default;
  // Appends a sheet titled `title` after the existing ones. The first sheet
  // is the one shown on opening.
  virtual SheetWriter& add_sheet(const std::string& title) = 0;
  // Drops the sheet added last, with its cells, links and tables (their names
  // become free again); the styles and texts it used stay in the workbook's
  // tables, unreferenced. Does nothing when there is no sheet.
  virtual void remove_last_sheet() = 0;
  // Deduplicates `format` (fonts, fills, borders, number formats too).
  virtual StyleId style(const CellFormat& format) = 0;
  // The id (1 or more) of a run format of rich texts; `font` deduplicated.
  virtual RunFontId run_font(const Font& font) = 0;
  virtual void set_creator(const std::string& creator) = 0;
  // Says that up to about `count` distinct texts more are to be written, so
  // that the writer can size its tables once rather than grow them step by
  // step. Writes nothing; a count too small or too large is only slower.
  virtual void expect_texts(std::size_t count) { static_cast<void>(count); }
  // Writes the package to a temporary file beside `path` and renames it into
  // place; throws WriteError and leaves any existing file at `path` intact.
  // A regular file at `path` is replaced and its permission bits kept; other
  // hard links to it keep the old content. When `path` is a symbolic link,
  // the file it points to gets the result and the link stays. Anything else
  // at `path` (a folder, a device, a FIFO) is refused.
  virtual void save(const std::filesystem::path& path) = 0;
  // Saves like save() but never replaces a file: when a file of any kind
  // has the name `path`, the workbook goes to "STEM (2).EXT", "STEM (3).EXT"
  // and so on, with the first free name taken at the moment of the move.
  // Returns the path written. This default refuses.
  virtual std::filesystem::path save_new(const std::filesystem::path& path);
};

std::unique_ptr<WorkbookWriter> new_workbook();

// The format of the built-in cell style "Hyperlink" (its font included).
CellFormat hyperlink_format();

}  // namespace tabvane::xlsx
