// In-memory source workbooks and a recording result workbook for the report tests.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "values/cell_value.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane::testing {

// A cell value that owns its text, for building source sheets.
struct In {
  ValueKind kind = ValueKind::None;
  std::int64_t i = 0;
  double d = 0.0;
  std::string text;

  In() = default;
  In(const char* s) : kind(ValueKind::Text), text(s) {}
  In(std::string s) : kind(ValueKind::Text), text(std::move(s)) {}
  In(int v) : kind(ValueKind::Integer), i(v) {}
  In(double v) : kind(ValueKind::Double), d(v) {}
  static In boolean(bool v) {
    In in;
    in.kind = ValueKind::Bool;
    in.i = v;
    return in;
  }
  static In date(std::int64_t days) {
    In in;
    in.kind = ValueKind::Date;
    in.i = days;
    return in;
  }
};

class FakeSheet : public xlsx::Sheet {
 public:
  explicit FakeSheet(std::string title) : title_(std::move(title)) {}

  // Sets cell (row, col) to `value` with xf index `xf`.
  void set(std::int64_t row, std::int32_t col, const In& value, std::uint32_t xf = 0) {
    Cell& cell = cells_[{row, col}];
    cell.text = value.text;
    cell.value = CellValue{value.kind, value.i, value.d, {}};
    cell.value.text = cell.text;
    cell.xf = xf;
  }
  // Sets cells 1.. of `row`; an In() leaves the cell without value.
  void row(std::int64_t row, const std::vector<In>& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (values[k].kind != ValueKind::None) set(row, static_cast<std::int32_t>(k + 1), values[k]);
    }
  }
  void set_width(std::int32_t col, double width) { widths_[col] = width; }
  void set_default_width(double width) { default_width_ = width; }
  // Reports this used size whatever the cells are.
  void force_size(UsedSize size) { forced_ = size; }

  const std::string& title() const override { return title_; }
  UsedSize used_size() const override {
    if (forced_) return *forced_;
    UsedSize size;
    for (const auto& [at, cell] : cells_) {
      size.rows = std::max(size.rows, at.first);
      size.cols = std::max(size.cols, at.second);
    }
    return size;
  }
  // The stored cells only, as the reader walks them.
  void visit_cells(
      const std::function<void(std::int64_t row, std::int32_t col)>& visit) const override {
    for (const auto& [at, cell] : cells_) visit(at.first, at.second);
  }
  // The stored cells of `row` through value() and style_index(), as a
  // reader that looks each one up would give them.
  void visit_row(std::int64_t row,
                 const std::function<void(std::int32_t col, const CellValue& value,
                                          std::uint32_t style)>& visit) const override {
    for (auto it = cells_.lower_bound({row, 0}); it != cells_.end() && it->first.first == row;
         ++it) {
      const std::int32_t col = it->first.second;
      const CellValue v = value(row, col);
      visit(col, v, style_index(row, col));
    }
  }
  // How many times a cell value was asked for.
  std::size_t reads() const { return reads_; }
  // Calls `hook` at the start of every value().
  void on_value(std::function<void()> hook) { on_value_ = std::move(hook); }
  CellValue value(std::int64_t row, std::int32_t col) const override {
    if (on_value_) on_value_();
    ++reads_;
    auto it = cells_.find({row, col});
    return it == cells_.end() ? CellValue{} : it->second.value;
  }
  // Makes every later look-up of a cell format throw `error` (a failure met
  // only while the detail sheet is being written, after the keys are built).
  void fail_formats(std::string error) { format_error_ = std::move(error); }
  std::uint32_t style_index(std::int64_t row, std::int32_t col) const override {
    if (format_error_) throw std::runtime_error(*format_error_);
    auto it = cells_.find({row, col});
    return it == cells_.end() ? 0 : it->second.xf;
  }
  std::optional<double> column_width(std::int32_t col) const override {
    auto it = widths_.find(col);
    return it == widths_.end() ? std::nullopt : std::optional<double>(it->second);
  }
  std::optional<double> default_column_width() const override { return default_width_; }

 private:
  struct Cell {
    std::string text;
    CellValue value;
    std::uint32_t xf = 0;
  };
  std::string title_;
  std::map<std::pair<std::int64_t, std::int32_t>, Cell> cells_;
  std::map<std::int32_t, double> widths_;
  std::optional<double> default_width_;
  std::optional<UsedSize> forced_;
  mutable std::size_t reads_ = 0;
  std::optional<std::string> format_error_;
  std::function<void()> on_value_;
};

class FakeBook : public xlsx::Workbook {
 public:
  FakeBook() : formats_(1) {}
  FakeSheet& add(const std::string& title) {
    sheets_.push_back(std::make_unique<FakeSheet>(title));
    return *sheets_.back();
  }
  // Adds a cell format and returns its xf index.
  std::uint32_t add_format(const xlsx::CellFormat& format) {
    formats_.push_back(format);
    return static_cast<std::uint32_t>(formats_.size() - 1);
  }

  std::size_t sheet_count() const override { return sheets_.size(); }
  const xlsx::Sheet& sheet(std::size_t index) const override { return *sheets_.at(index); }
  // Makes find_sheet(title) throw a ReadError, as a sheet that fails to load.
  void fail_load(const std::string& title) { unloadable_.insert(title); }
  // Calls `hook` with the title at the start of every find_sheet.
  void on_find(std::function<void(const std::string&)> hook) { on_find_ = std::move(hook); }
  const xlsx::Sheet* find_sheet(const std::string& title) const override {
    if (on_find_) on_find_(title);
    if (unloadable_.count(title)) throw xlsx::ReadError("xl/worksheets/" + title + ".xml: broken");
    for (const auto& sheet : sheets_) {
      if (sheet->title() == title) return sheet.get();
    }
    return nullptr;
  }
  // Makes find_sheet_tentatively look the sheet up at once (through
  // find_sheet) and call `settled(title, kept)` when the look-up is kept or
  // dropped. Without it the look-up waits for keep().
  void look_up_tentatively_at_once(std::function<void(const std::string&, bool)> settled) {
    settled_ = std::move(settled);
  }
  std::unique_ptr<xlsx::TentativeSheet> find_sheet_tentatively(
      const std::string& title, const std::stop_token& /*stop*/ = {}) const override {
    if (!settled_) return xlsx::Workbook::find_sheet_tentatively(title);
    return std::make_unique<EagerSheet>(*this, title);
  }
  // Lists `title` as a sheet that is no worksheet, of kind `kind`.
  void list_other(const std::string& title, xlsx::ListedSheetKind kind) { others_[title] = kind; }
  xlsx::ListedSheetKind other_sheet_kind(const std::string& title) const override {
    const auto it = others_.find(title);
    return it == others_.end() ? xlsx::ListedSheetKind::None : it->second;
  }
  bool has_own_format(std::uint32_t style_index) const override { return style_index != 0; }
  xlsx::CellFormat format(std::uint32_t style_index) const override {
    return formats_.at(style_index);
  }

 private:
  class EagerSheet final : public xlsx::TentativeSheet {
   public:
    EagerSheet(const FakeBook& book, std::string title) : book_(book), title_(std::move(title)) {
      try {
        sheet_ = book.find_sheet(title_);
      } catch (...) {
        error_ = std::current_exception();
      }
    }
    ~EagerSheet() override {
      if (!kept_) book_.settled_(title_, false);
    }
    EagerSheet(const EagerSheet&) = delete;
    EagerSheet& operator=(const EagerSheet&) = delete;
    const xlsx::Sheet* keep() override {
      kept_ = true;
      book_.settled_(title_, true);
      if (error_) std::rethrow_exception(error_);
      return sheet_;
    }

   private:
    const FakeBook& book_;
    std::string title_;
    const xlsx::Sheet* sheet_ = nullptr;
    std::exception_ptr error_;
    bool kept_ = false;
  };

  std::function<void(const std::string&, bool)> settled_;
  std::vector<std::unique_ptr<FakeSheet>> sheets_;
  std::vector<xlsx::CellFormat> formats_;
  std::set<std::string> unloadable_;
  std::map<std::string, xlsx::ListedSheetKind> others_;
  std::function<void(const std::string&)> on_find_;
};

// What was written into one cell.
struct RecCell {
  enum class Kind { None, Value, Formula } kind = Kind::None;
  ValueKind value_kind = ValueKind::None;
  std::string text;         // a text value or the formula
  std::string cached_text;  // a formula's cached text (its kind in value_kind, a number in i or d)
  std::int64_t i = 0;
  double d = 0.0;
  xlsx::StyleId style = 0;
  std::vector<xlsx::TextRun> runs;  // a rich text's runs, as given
};

struct RecSheet {
  std::string title;
  std::map<std::pair<std::uint32_t, std::uint32_t>, RecCell> cells;
  std::map<std::uint32_t, double> widths;
  std::set<std::uint32_t> hidden;
  std::map<std::uint32_t, double> heights;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> urls;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> locations;
  std::vector<xlsx::TableSpec> tables;
  std::vector<xlsx::ConditionalFormatSpec> conditional_formats;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frozen;
  std::optional<xlsx::PageSetup> page;

  const RecCell* cell(std::uint32_t row, std::uint32_t col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
  // The text value of a cell, or "<none>" when it holds no text.
  std::string text(std::uint32_t row, std::uint32_t col) const {
    const RecCell* c = cell(row, col);
    if (!c || c->kind != RecCell::Kind::Value || c->value_kind != ValueKind::Text) return "<none>";
    return c->text;
  }
  bool has_value(std::uint32_t row, std::uint32_t col) const {
    const RecCell* c = cell(row, col);
    return c && c->kind != RecCell::Kind::None;
  }
};

// Everything a run or a sheet assembly wrote.
struct Recording {
  std::vector<std::unique_ptr<RecSheet>> sheets;
  std::vector<xlsx::CellFormat> styles{xlsx::CellFormat{}};
  std::vector<xlsx::Font> run_fonts;  // run font id k at k - 1
  std::string creator;
  std::optional<std::filesystem::path> saved;
  bool fail_save = false;
  // The name save_new takes, as when the asked one exists; the asked one when empty.
  std::filesystem::path free_name;

  const RecSheet& sheet(const std::string& title) const {
    for (const auto& s : sheets) {
      if (s->title == title) return *s;
    }
    throw std::out_of_range("no sheet " + title);
  }
  // The final format of a cell (the default one when it has no style).
  xlsx::CellFormat format(const RecSheet& sheet, std::uint32_t row, std::uint32_t col) const {
    const RecCell* c = sheet.cell(row, col);
    return c ? styles.at(c->style) : xlsx::CellFormat{};
  }
};

class RecSheetWriter : public xlsx::SheetWriter {
 public:
  explicit RecSheetWriter(RecSheet& sheet) : s_(sheet) {}
  const std::string& title() const override { return s_.title; }
  void set_value(std::uint32_t row, std::uint32_t col, const CellValue& value) override {
    RecCell& c = s_.cells[{row, col}];
    c.kind = RecCell::Kind::Value;
    c.value_kind = value.kind;
    c.text = std::string(value.text);
    c.i = value.i;
    c.d = value.d;
    c.runs.clear();
  }
  void set_rich_text(std::uint32_t row, std::uint32_t col, std::string_view text,
                     std::span<const xlsx::TextRun> runs) override {
    set_value(row, col, CellValue::of_text(text));
    s_.cells[{row, col}].runs.assign(runs.begin(), runs.end());
  }
  void set_formula(std::uint32_t row, std::uint32_t col, std::string_view formula,
                   const CellValue& cached) override {
    RecCell& c = s_.cells[{row, col}];
    c.kind = RecCell::Kind::Formula;
    c.text = std::string(formula);
    c.value_kind = cached.kind;
    c.cached_text = std::string(cached.text);
    c.i = cached.i;
    c.d = cached.d;
  }
  void set_style(std::uint32_t row, std::uint32_t col, xlsx::StyleId style) override {
    s_.cells[{row, col}].style = style;
  }
  void copy_cells(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                  std::uint32_t to_col) override {
    for (std::uint32_t col = first_col; col <= last_col; ++col) {
      const auto it = s_.cells.find({row, col});
      if (it == s_.cells.end()) continue;
      const RecCell copy = it->second;
      s_.cells[{row, to_col + (col - first_col)}] = copy;
    }
  }
  void set_column_width(std::uint32_t col, double width) override { s_.widths[col] = width; }
  void set_column_hidden(std::uint32_t col, bool hidden) override {
    if (hidden)
      s_.hidden.insert(col);
    else
      s_.hidden.erase(col);
  }
  void set_row_height(std::uint32_t row, double points) override { s_.heights[row] = points; }
  void set_hyperlink_url(std::uint32_t row, std::uint32_t col, std::string_view url) override {
    s_.urls[{row, col}] = std::string(url);
  }
  void set_hyperlink_location(std::uint32_t row, std::uint32_t col,
                              std::string_view location) override {
    s_.locations[{row, col}] = std::string(location);
  }
  void add_table(const xlsx::TableSpec& table) override { s_.tables.push_back(table); }
  void add_conditional_format(const xlsx::ConditionalFormatSpec& cf) override {
    s_.conditional_formats.push_back(cf);
  }
  void freeze_panes(std::uint32_t row, std::uint32_t col) override { s_.frozen = {row, col}; }
  void set_page_setup(const xlsx::PageSetup& setup) override { s_.page = setup; }

 private:
  RecSheet& s_;
};

class RecWorkbookWriter : public xlsx::WorkbookWriter {
 public:
  explicit RecWorkbookWriter(std::shared_ptr<Recording> rec) : rec_(std::move(rec)) {}
  xlsx::SheetWriter& add_sheet(const std::string& title) override {
    rec_->sheets.push_back(std::make_unique<RecSheet>());
    rec_->sheets.back()->title = title;
    writers_.push_back(std::make_unique<RecSheetWriter>(*rec_->sheets.back()));
    return *writers_.back();
  }
  void remove_last_sheet() override {
    if (rec_->sheets.empty()) return;
    rec_->sheets.pop_back();
    writers_.pop_back();
  }
  xlsx::StyleId style(const xlsx::CellFormat& format) override {
    for (std::size_t k = 0; k < rec_->styles.size(); ++k) {
      if (rec_->styles[k] == format) return static_cast<xlsx::StyleId>(k);
    }
    rec_->styles.push_back(format);
    return static_cast<xlsx::StyleId>(rec_->styles.size() - 1);
  }
  xlsx::RunFontId run_font(const xlsx::Font& font) override {
    for (std::size_t k = 0; k < rec_->run_fonts.size(); ++k) {
      if (rec_->run_fonts[k] == font) return static_cast<xlsx::RunFontId>(k + 1);
    }
    rec_->run_fonts.push_back(font);
    return static_cast<xlsx::RunFontId>(rec_->run_fonts.size());
  }
  void set_creator(const std::string& creator) override { rec_->creator = creator; }
  void save(const std::filesystem::path& path) override {
    if (rec_->fail_save) throw xlsx::WriteError("cannot write " + path.string());
    rec_->saved = path;
  }
  std::filesystem::path save_new(const std::filesystem::path& path) override {
    save(path);
    if (!rec_->free_name.empty()) rec_->saved = rec_->free_name;
    return *rec_->saved;
  }

 private:
  std::shared_ptr<Recording> rec_;
  std::vector<std::unique_ptr<RecSheetWriter>> writers_;
};

}  // namespace tabvane::testing
