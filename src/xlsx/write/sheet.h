// One worksheet of the result workbook: compact cell storage that accepts
// writes in any order, and the worksheet XML streamed from it at save.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xlsx/write/row_store.h"
#include "xlsx/write/shared_strings.h"
#include "xlsx/write/styles.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx::write_detail {

// The parts of a workbook that its sheets share.
struct WorkbookTables {
  StyleTable styles;
  SharedStrings strings;
  std::set<std::string> table_names;  // folded to lower case, workbook-wide
};

// The cell limit of the format, in UTF-16 code units.
inline constexpr std::size_t max_cell_chars = 32'767;
// `s` cut to at most `max_cell_chars` UTF-16 code units, on a character boundary.
std::string_view cut_text(std::string_view s);
// Whether `name` can name a table (letters, digits, "_", "." and "\", not a cell reference).
bool valid_table_name(std::string_view name);

class SheetBuffer final : public SheetWriter {
 public:
  SheetBuffer(WorkbookTables& tables, std::string title, bool first);

  const std::string& title() const override { return title_; }
  void set_value(std::uint32_t row, std::uint32_t col, const CellValue& value) override;
  void set_text(std::uint32_t row, std::uint32_t col, const HashedText& text) override;
  void expect_text(const HashedText& text) override;
  void set_rich_text(std::uint32_t row, std::uint32_t col, std::string_view text,
                     std::span<const TextRun> runs) override;
  void set_formula(std::uint32_t row, std::uint32_t col, std::string_view formula,
                   const CellValue& cached) override;
  void copy_cells(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                  std::uint32_t to_col) override;
  void set_style(std::uint32_t row, std::uint32_t col, StyleId style) override;
  void set_style_run(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                     StyleId style) override;
  void set_column_width(std::uint32_t col, double width) override;
  void set_column_hidden(std::uint32_t col, bool hidden) override;
  void set_row_height(std::uint32_t row, double points) override;
  void set_hyperlink_url(std::uint32_t row, std::uint32_t col, std::string_view url) override;
  void set_hyperlink_location(std::uint32_t row, std::uint32_t col,
                              std::string_view location) override;
  void add_table(const TableSpec& table) override;
  void add_conditional_format(const ConditionalFormatSpec& cf) override;
  void freeze_panes(std::uint32_t row, std::uint32_t col) override;
  void set_page_setup(const PageSetup& setup) override;

  // Before saving: makes each table's header cells texts that are unique in
  // the table, and registers the date formats the cells need.
  void prepare();
  // Gives the names of this sheet's tables back to the workbook, before the sheet is dropped.
  void release_table_names();
  // The number of cells that refer to the shared string table.
  std::uint64_t shared_refs() const;

  struct Link {
    std::string target;
    bool external = false;
  };
  // External links in sheet order: their relationships are rId1, rId2, ...
  std::vector<const Link*> external_links() const;
  const std::vector<TableSpec>& tables() const { return tables_; }
  // The sheet's print area and print titles as the workbook defines them:
  // (name, formula) pairs such as ("_xlnm.Print_Area", "'sh00'!$A$1:$G$9").
  std::vector<std::pair<std::string, std::string>> print_names() const;
  // The column names of table `t` (valid after prepare()).
  const std::vector<std::string>& table_columns(std::size_t t) const { return table_columns_[t]; }

  // The worksheet XML as pieces that can be written independently, in any
  // order and on any thread once the sheet no longer changes: the head, runs
  // of rows of about a megabyte of XML each, and the tail.
  class Pieces {
   public:
    explicit Pieces(const SheetBuffer& sheet);
    std::size_t size() const { return starts_.size() + 1; }
    // Appends piece `k` to `out`.
    void write(std::size_t k, std::string& out) const;

   private:
    const SheetBuffer& sheet_;
    std::vector<std::size_t> starts_;  // the first row index of each run, then the end
  };

 private:
  friend class Pieces;
  Cell& cell(std::uint32_t row, std::uint32_t col);
  Cell* find(std::uint32_t row, std::uint32_t col);
  // Splits the run at `at` so that column `col` of it becomes a cell of its
  // own; returns that cell.
  std::vector<Cell>::iterator split_run(std::vector<Cell>& cells, std::vector<Cell>::iterator at,
                                        std::uint32_t col);
  void write_head(std::string& out) const;
  void write_row(std::string& out, std::size_t index) const;
  void write_tail(std::string& out) const;
  void write_page_setup(std::string& out) const;
  // The used range: every written cell; {0, 0, 0, 0} for none.
  struct Range {
    std::uint32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  };
  Range used_range() const;
  // Whether the page setup fits the sheet to pages, after its minimum scale.
  bool fitted() const;

  struct ColumnInfo {
    std::optional<double> width;
    bool hidden = false;
    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
  };
  // A formula's cached value other than a small whole number: its `t`
  // attribute (empty for a number) and the text of its <v>.
  struct CachedValue {
    std::string_view type;
    std::string text;
    friend bool operator==(const CachedValue&, const CachedValue&) = default;
  };
  struct CondFormat {
    ConditionalFormatSpec spec;
    std::uint32_t dxf = 0;
  };

  WorkbookTables& tables_of_book_;
  std::string title_;
  bool first_;
  RowStore rows_;           // index row - 1
  std::size_t widest_ = 0;  // the most cells any row holds
  std::map<std::uint32_t, double> row_heights_;
  std::map<std::uint32_t, ColumnInfo> columns_;
  std::vector<std::string> formulas_;
  std::vector<CachedValue> cached_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Link> links_;
  std::vector<TableSpec> tables_;
  std::vector<std::vector<std::string>> table_columns_;
  std::vector<CondFormat> cond_formats_;
  std::uint32_t freeze_row_ = 1, freeze_col_ = 1;
  std::optional<PageSetup> page_;
};

}  // namespace tabvane::xlsx::write_detail
