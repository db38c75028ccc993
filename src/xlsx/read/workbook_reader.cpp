// Reading .xlsx workbooks: worksheet titles, cell values as last calculated,
// cell formats and column widths.
#include "xlsx/read/workbook_reader.h"

#include <mutex>
#include <unordered_map>

#include "support/ascii.h"
#include "xlsx/read/package.h"
#include "xlsx/read/sheet_reader.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_archive.h"

namespace tabvane::xlsx {
namespace {

using read_detail::SharedStrings;
using read_detail::SheetData;

class LoadedSheet final : public Sheet {
 public:
  LoadedSheet(std::string title, const SharedStrings& sst, std::shared_ptr<const SheetData> data)
      : title_(std::move(title)), sst_(sst), data_(std::move(data)) {}

  UsedSize used_size() const override { return data_->used_size(); }
  CellValue value(std::int64_t row, std::int32_t col) const override {
    return data_->value(sst_, row, col);
  }
  const std::string& title() const override { return title_; }
  std::uint32_t style_index(std::int64_t row, std::int32_t col) const override {
    return data_->style_index(row, col);
  }
  std::optional<double> column_width(std::int32_t col) const override {
    return data_->column_width(col);
  }
  std::optional<double> default_column_width() const override {
    return data_->default_column_width();
  }
  void visit_cells(const std::function<void(std::int64_t, std::int32_t)>& visit) const override {
    data_->visit_cells(visit);
  }

 private:
  std::string title_;
  const SharedStrings& sst_;
  std::shared_ptr<const SheetData> data_;  // shared by the titles of one part
};

// A workbook whose structure and styles are read when it opens and whose
// shared strings and worksheets are read when a worksheet is first asked for.
// The package stays open (and, when read from memory, its bytes are kept)
// for as long as the workbook lives.
class LazyWorkbook final : public Workbook {
 public:
  explicit LazyWorkbook(std::string bytes = {}) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }

  // Reads the package structure, the theme and the styles.
  void open(std::unique_ptr<read_detail::ZipArchive> zip) {
    zip_ = std::move(zip);
    package_ = read_detail::read_package(*zip_);
    std::vector<std::uint32_t> theme;
    if (!package_.theme_part.empty() && zip_->contains(package_.theme_part)) {
      theme = read_detail::read_theme_colors(package_.theme_part, zip_->read(package_.theme_part));
    }
    std::string styles_xml;
    if (!package_.styles_part.empty() && zip_->contains(package_.styles_part))
      styles_xml = zip_->read(package_.styles_part);
    styles_ = read_detail::read_styles(package_.styles_part, styles_xml, theme);
    sheets_.resize(package_.sheets.size());
  }

  std::size_t sheet_count() const override { return package_.sheets.size(); }
  const std::string& sheet_title(std::size_t index) const override {
    return package_.sheets.at(index).title;
  }
  const Sheet& sheet(std::size_t index) const override {
    (void)package_.sheets.at(index);
    return load(index);
  }
  const Sheet* find_sheet(const std::string& title) const override {
    for (std::size_t i = 0; i < package_.sheets.size(); ++i) {
      if (package_.sheets[i].title == title) return &load(i);
    }
    return nullptr;
  }
  bool has_own_format(std::uint32_t style_index) const override { return style_index != 0; }
  const CellFormat& format(std::uint32_t style_index) const override {
    return styles_.formats.at(style_index);
  }

 private:
  // A part read once: its content, or the error that every later use repeats.
  template <class T>
  struct Outcome {
    std::shared_ptr<const T> value;
    std::string error;
  };

  const Sheet& load(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<LoadedSheet>& slot = sheets_[index];
    if (!slot) {
      const read_detail::SheetEntry& entry = package_.sheets[index];
      slot = std::make_unique<LoadedSheet>(entry.title, *shared_strings(), sheet_data(entry.part));
    }
    return *slot;
  }

  // The cells of a worksheet part, shared by every title that points at it.
  std::shared_ptr<const SheetData> sheet_data(const std::string& part) const {
    Outcome<SheetData>& outcome = parts_[tabvane::ascii_lower(part)];
    if (!outcome.value && outcome.error.empty()) {
      const std::uint64_t cells_before = cell_budget_.used;
      try {
        const auto sst = shared_strings();
        auto data = std::make_shared<SheetData>();
        read_detail::read_sheet(*zip_, part, {*sst, styles_, package_.date1904}, *data,
                                cell_budget_);
        outcome.value = std::move(data);
      } catch (const ReadError& e) {
        cell_budget_.used = cells_before;  // the failed sheet's cells are not kept
        outcome.error = with_file(e.what());
      }
    }
    if (!outcome.value) throw ReadError(outcome.error);
    return outcome.value;
  }

  std::shared_ptr<const SharedStrings> shared_strings() const {
    if (!sst_.value && sst_.error.empty()) {
      try {
        auto sst = std::make_shared<SharedStrings>();
        const std::string& part = package_.shared_strings_part;
        if (!part.empty() && zip_->contains(part))
          read_detail::read_shared_strings(*zip_, part, *sst);
        sst_.value = std::move(sst);
      } catch (const ReadError& e) {
        sst_.error = with_file(e.what());
      }
    }
    if (!sst_.value) throw ReadError(sst_.error);
    return sst_.value;
  }

  // The message with the file name in front, once.
  std::string with_file(const std::string& message) const {
    const std::string prefix = zip_->display_name() + ": ";
    return message.rfind(prefix, 0) == 0 ? message : prefix + message;
  }

  std::string bytes_;  // the package when read from memory; before zip_, which reads it
  std::unique_ptr<read_detail::ZipArchive> zip_;
  read_detail::Package package_;
  read_detail::Styles styles_;
  mutable std::mutex mutex_;  // guards what follows
  mutable Outcome<SharedStrings> sst_;
  mutable read_detail::CellBudget cell_budget_;  // cells of every sheet read from this workbook
  mutable std::unordered_map<std::string, Outcome<SheetData>> parts_;  // by lower-case part name
  mutable std::vector<std::unique_ptr<LoadedSheet>> sheets_;           // by index, once loaded
};

std::vector<std::string> titles_of(const read_detail::ZipArchive& zip) {
  std::vector<std::string> titles;
  for (auto& entry : read_detail::read_package(zip).sheets)
    titles.push_back(std::move(entry.title));
  return titles;
}

}  // namespace

std::unique_ptr<Workbook> read_detail::open_workbook(std::unique_ptr<ZipArchive> zip) {
  auto workbook = std::make_unique<LazyWorkbook>();
  workbook->open(std::move(zip));
  return workbook;
}

std::unique_ptr<Workbook> load_workbook(const std::filesystem::path& path) {
  return read_detail::open_workbook(std::make_unique<read_detail::ZipArchive>(path));
}

std::unique_ptr<Workbook> load_workbook_from_memory(const void* data, std::size_t size) {
  auto workbook = std::make_unique<LazyWorkbook>(std::string(static_cast<const char*>(data), size));
  workbook->open(std::make_unique<read_detail::ZipArchive>(workbook->bytes().data(),
                                                           workbook->bytes().size(), "(memory)"));
  return workbook;
}

std::vector<std::string> sheet_titles(const std::filesystem::path& path) {
  const read_detail::ZipArchive zip(path);
  return titles_of(zip);
}

}  // namespace tabvane::xlsx
