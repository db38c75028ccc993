// Reading .xlsx workbooks: worksheet titles, cell values as last calculated,
// cell formats and column widths.
#include "xlsx/read/workbook_reader.h"

#include "xlsx/read/package.h"
#include "xlsx/read/sheet_reader.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_archive.h"

namespace tabvane::xlsx {
namespace {

using detail::SharedStrings;
using detail::SheetData;

class LoadedSheet final : public Sheet {
 public:
  LoadedSheet(std::string title, const SharedStrings& sst) : title_(std::move(title)), sst_(sst) {}

  UsedSize used_size() const override { return data_.used_size(); }
  CellValue value(std::int64_t row, std::int32_t col) const override {
    return data_.value(sst_, row, col);
  }
  const std::string& title() const override { return title_; }
  std::uint32_t style_index(std::int64_t row, std::int32_t col) const override {
    return data_.style_index(row, col);
  }
  std::optional<double> column_width(std::int32_t col) const override {
    return data_.column_width(col);
  }
  std::optional<double> default_column_width() const override {
    return data_.default_column_width();
  }
  void visit_cells(const std::function<void(std::int64_t, std::int32_t)>& visit) const override {
    data_.visit_cells(visit);
  }

  SheetData& data() { return data_; }

 private:
  std::string title_;
  const SharedStrings& sst_;
  SheetData data_;
};

class LoadedWorkbook final : public Workbook {
 public:
  std::size_t sheet_count() const override { return sheets_.size(); }
  const Sheet& sheet(std::size_t index) const override { return *sheets_.at(index); }
  const Sheet* find_sheet(const std::string& title) const override {
    for (const auto& s : sheets_) {
      if (s->title() == title) return s.get();
    }
    return nullptr;
  }
  bool has_own_format(std::uint32_t style_index) const override { return style_index != 0; }
  const CellFormat& format(std::uint32_t style_index) const override {
    return styles_.formats.at(style_index);
  }

  void load(const detail::ZipArchive& zip) {
    const detail::Package package = detail::read_package(zip);
    std::vector<std::uint32_t> theme;
    if (!package.theme_part.empty() && zip.contains(package.theme_part)) {
      theme = detail::read_theme_colors(package.theme_part, zip.read(package.theme_part));
    }
    std::string styles_xml;
    if (!package.styles_part.empty() && zip.contains(package.styles_part))
      styles_xml = zip.read(package.styles_part);
    styles_ = detail::read_styles(package.styles_part, styles_xml, theme);
    if (!package.shared_strings_part.empty() && zip.contains(package.shared_strings_part)) {
      detail::read_shared_strings(zip, package.shared_strings_part, sst_);
    }
    const detail::SheetContext context{sst_, styles_, package.date1904};
    for (const auto& entry : package.sheets) {
      auto sheet = std::make_unique<LoadedSheet>(entry.title, sst_);
      detail::read_sheet(zip, entry.part, context, sheet->data(), cell_budget_);
      sheets_.push_back(std::move(sheet));
    }
  }

 private:
  SharedStrings sst_;
  detail::CellBudget cell_budget_;
  detail::Styles styles_;
  std::vector<std::unique_ptr<LoadedSheet>> sheets_;
};

std::vector<std::string> titles_of(const detail::ZipArchive& zip) {
  std::vector<std::string> titles;
  for (auto& entry : detail::read_package(zip).sheets) titles.push_back(std::move(entry.title));
  return titles;
}

}  // namespace

std::unique_ptr<Workbook> load_workbook(const std::filesystem::path& path) {
  const detail::ZipArchive zip(path);
  auto workbook = std::make_unique<LoadedWorkbook>();
  workbook->load(zip);
  return workbook;
}

std::unique_ptr<Workbook> load_workbook_from_memory(const void* data, std::size_t size) {
  const detail::ZipArchive zip(data, size, "(memory)");
  auto workbook = std::make_unique<LoadedWorkbook>();
  workbook->load(zip);
  return workbook;
}

std::vector<std::string> sheet_titles(const std::filesystem::path& path) {
  const detail::ZipArchive zip(path);
  return titles_of(zip);
}

}  // namespace tabvane::xlsx
