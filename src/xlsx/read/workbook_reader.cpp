// Reading .xlsx workbooks: worksheet titles, cell values as last calculated,
// cell formats and column widths.
#include "xlsx/read/workbook_reader.h"

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <unordered_map>

#include "support/ascii.h"
#include "xlsx/read/file_kind.h"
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
  void visit_values(const std::function<void(std::int64_t, std::int32_t, const CellValue&)>& visit)
      const override {
    data_->visit_values(sst_, visit);
  }
  void visit_row(std::int64_t row,
                 const std::function<void(std::int32_t, const CellValue&, std::uint32_t)>& visit)
      const override {
    data_->visit_row(sst_, row, visit);
  }

 private:
  std::string title_;
  const SharedStrings& sst_;
  std::shared_ptr<const SheetData> data_;  // shared by the titles of one part
};

// The counts of a workbook's budgets at one moment.
struct Mark {
  std::uint64_t inflated = 0;
  std::uint64_t cells = 0;
  std::uint64_t text_bytes = 0;
  bool sst_read = false;
  bool operator==(const Mark& other) const {
    return inflated == other.inflated && cells == other.cells && text_bytes == other.text_bytes &&
           sst_read == other.sst_read;
  }
};

// A part read once: its content, or the error that every later use
// repeats; with what reading it counted and the counts it started from.
template <class T>
struct Outcome {
  std::shared_ptr<const T> value;
  std::string error;
  std::uint64_t bytes = 0;       // inflated bytes counted
  std::uint64_t cells = 0;       // cells stored (none when it failed)
  std::uint64_t text_bytes = 0;  // bytes of cell texts stored
  Mark start;
  bool done() const { return value || !error.empty(); }
};

// What a look-up of one sheet may change in a workbook, as it was before.
struct Saved {
  std::optional<std::size_t> index;  // the sheet looked up, absent when no title matched
  bool slot_empty = false;
  std::string part;                                // its part, lower case
  std::optional<Outcome<SheetData>> part_outcome;  // absent when the part had no entry
  Outcome<SharedStrings> sst;
  read_detail::CellBudget cells;
  std::uint64_t inflated = 0;
};

// A workbook whose structure and styles are read when it opens and whose
// shared strings and worksheets are read when a worksheet is first asked for.
// The package stays open (and, when read from memory, its bytes are kept)
// for as long as the workbook lives.
class LazyWorkbook final : public Workbook {
 public:
  explicit LazyWorkbook(read_detail::CellBudget cells, std::string bytes = {})
      : bytes_(std::move(bytes)), cell_budget_(cells) {}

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
    if (!package_.styles_part.empty() && zip_->contains(package_.styles_part)) {
      std::uint64_t compressed = 0;
      styles_xml = zip_->read(package_.styles_part, read_detail::small_part_limits, &compressed);
      read_detail::check_styles_size(package_.styles_part, styles_xml, compressed);
    }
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
    const std::optional<std::size_t> index = index_of(title);
    return index ? &load(*index) : nullptr;
  }
  // Loads at once, and keeps what it changed so as to put it back when
  // dropped; a load still under way when `stop` is requested stops there.
  std::unique_ptr<TentativeSheet> find_sheet_tentatively(
      const std::string& title, const std::stop_token& stop) const override {
    const std::optional<std::size_t> index = index_of(title);
    const std::lock_guard<std::mutex> lock(mutex_);
    check_no_tentative();
    Saved saved = save(index);
    const Sheet* sheet = nullptr;
    std::exception_ptr error;
    bool stopped = false;
    zip_->stop_when(stop);
    try {
      if (index) sheet = &load_locked(*index);
    } catch (const read_detail::ReadStopped&) {
      stopped = true;
    } catch (...) {
      error = std::current_exception();
    }
    zip_->stop_when({});
    tentative_open_ = true;
    return std::make_unique<Tentative>(*this, std::move(saved), title, sheet, error, stopped);
  }
  ListedSheetKind other_sheet_kind(const std::string& title) const override {
    if (index_of(title)) return ListedSheetKind::None;
    for (const read_detail::OtherSheetEntry& entry : package_.other_sheets) {
      if (entry.title == title) return entry.kind;
    }
    return ListedSheetKind::None;
  }
  bool has_own_format(std::uint32_t style_index) const override { return style_index != 0; }
  CellFormat format(std::uint32_t style_index) const override {
    return styles_.format(style_index);
  }

 private:
  // A look-up done at once by find_sheet_tentatively. While it is open no
  // other sheet loads from the workbook, so what the load counted and cached
  // is its own, and putting back the saved state undoes it exactly.
  class Tentative final : public TentativeSheet {
   public:
    Tentative(const LazyWorkbook& book, Saved saved, std::string title, const Sheet* sheet,
              std::exception_ptr error, bool stopped)
        : book_(book),
          saved_(std::move(saved)),
          title_(std::move(title)),
          sheet_(sheet),
          // NOLINTNEXTLINE(bugprone-throw-keyword-missing): kept here, rethrown by keep()
          error_(std::move(error)),
          stopped_(stopped) {}
    ~Tentative() override {
      if (!kept_) book_.put_back(saved_);
    }
    Tentative(const Tentative&) = delete;
    Tentative& operator=(const Tentative&) = delete;
    const Sheet* keep() override {
      if (stopped_) {  // asked to stop, yet kept: the look-up is done now
        if (!kept_) book_.put_back(saved_);
        kept_ = true;
        return book_.find_sheet(title_);
      }
      if (!kept_) {
        kept_ = true;
        book_.close_tentative();
      }
      if (error_) std::rethrow_exception(error_);
      return sheet_;
    }

   private:
    const LazyWorkbook& book_;
    const Saved saved_;
    const std::string title_;
    const Sheet* const sheet_;
    const std::exception_ptr error_;
    const bool stopped_;  // the load stopped before it ended
    bool kept_ = false;
  };

  std::optional<std::size_t> index_of(const std::string& title) const {
    for (std::size_t i = 0; i < package_.sheets.size(); ++i) {
      if (package_.sheets[i].title == title) return i;
    }
    return std::nullopt;
  }

  // Everything loading sheet `index` may change. Under the lock.
  Saved save(std::optional<std::size_t> index) const {
    Saved saved;
    saved.index = index;
    if (index) {
      saved.slot_empty = !sheets_[*index];
      saved.part = tabvane::ascii_lower(package_.sheets[*index].part);
      if (const auto it = parts_.find(saved.part); it != parts_.end())
        saved.part_outcome = it->second;
    }
    saved.sst = sst_;
    saved.cells = cell_budget_;
    saved.inflated = zip_->inflated_bytes();
    return saved;
  }

  // Undoes a tentative look-up: what it counted is given back, and what it
  // read goes from the cache to the shelf, so that asking for it again does
  // not read it again.
  void put_back(const Saved& saved) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (saved.index) {
      if (saved.slot_empty) sheets_[*saved.index].reset();
      if (saved.part_outcome) {
        parts_[saved.part] = *saved.part_outcome;
      } else if (const auto it = parts_.find(saved.part); it != parts_.end()) {
        if (it->second.done()) shelved_parts_[saved.part] = std::move(it->second);
        parts_.erase(it);
      }
    }
    if (!saved.sst.done() && sst_.done()) shelved_sst_ = std::move(sst_);
    sst_ = saved.sst;
    cell_budget_ = saved.cells;
    zip_->uncount_since(saved.inflated);
    tentative_open_ = false;
  }

  void close_tentative() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    tentative_open_ = false;
  }

  // A load while a tentative look-up is open would be undone with it, or
  // would see its counts: the caller broke the rule of find_sheet_tentatively.
  void check_no_tentative() const {
    if (tentative_open_)
      throw std::logic_error("a worksheet was asked for while a tentative look-up was open");
  }

  const Sheet& load(std::size_t index) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    check_no_tentative();
    return load_locked(index);
  }

  const Sheet& load_locked(std::size_t index) const {
    std::unique_ptr<LoadedSheet>& slot = sheets_[index];
    if (!slot) {
      const read_detail::SheetEntry& entry = package_.sheets[index];
      slot = std::make_unique<LoadedSheet>(entry.title, *shared_strings(), sheet_data(entry.part));
    }
    return *slot;
  }

  // The counts of the budgets now.
  Mark mark() const {
    return {zip_->inflated_bytes(), cell_budget_.used, cell_budget_.text_bytes_used, sst_.done()};
  }

  // Whether a shelved outcome is what reading its part now would give: any
  // outcome read from the same counts, or a content whose counts still fit.
  template <class T>
  bool still_holds(const Outcome<T>& outcome) const {
    if (outcome.start == mark()) return true;
    return outcome.value && zip_->fits(outcome.bytes) &&
           outcome.cells <= cell_budget_.per_workbook - cell_budget_.used &&
           outcome.text_bytes <=
               cell_budget_.text_bytes_per_workbook - cell_budget_.text_bytes_used;
  }

  // Takes a shelved outcome as the part's: counts what reading it counted.
  template <class T>
  Outcome<T> unshelve(Outcome<T>&& outcome) const {
    zip_->count(outcome.bytes);
    cell_budget_.used += outcome.cells;
    cell_budget_.text_bytes_used += outcome.text_bytes;
    return std::move(outcome);
  }

  // The cells of a worksheet part, shared by every title that points at it.
  std::shared_ptr<const SheetData> sheet_data(const std::string& part) const {
    const std::string key = tabvane::ascii_lower(part);
    Outcome<SheetData>& outcome = parts_[key];
    if (!outcome.done()) outcome = read_part(key, part);
    if (!outcome.value) throw ReadError(outcome.error);
    return outcome.value;
  }

  // Reads a worksheet part, or takes it from the shelf. A part read afresh
  // empties the shelf first, so that a shelved part never holds memory beside
  // one being read.
  Outcome<SheetData> read_part(const std::string& key, const std::string& part) const {
    std::shared_ptr<const SharedStrings> sst;
    std::string sst_error;
    try {
      sst = shared_strings();
    } catch (const ReadError& e) {
      sst_error = e.what();
    }
    if (const auto it = shelved_parts_.find(key);
        it != shelved_parts_.end() && still_holds(it->second)) {
      Outcome<SheetData> outcome = unshelve(std::move(it->second));
      shelved_parts_.erase(it);
      return outcome;
    }
    shelved_parts_.clear();
    Outcome<SheetData> outcome;
    outcome.start = mark();
    if (!sst) {
      outcome.error = sst_error;
      return outcome;
    }
    const read_detail::CellBudget before = cell_budget_;
    try {
      auto data = std::make_shared<SheetData>();
      read_detail::read_sheet(*zip_, part, {*sst, styles_, package_.date1904}, *data, cell_budget_);
      outcome.value = std::move(data);
    } catch (const ReadError& e) {
      cell_budget_ = before;  // the failed sheet's cells and texts are not kept
      outcome.error = with_file(e.what());
    }
    outcome.bytes = zip_->inflated_bytes() - outcome.start.inflated;
    outcome.cells = cell_budget_.used - before.used;
    outcome.text_bytes = cell_budget_.text_bytes_used - before.text_bytes_used;
    return outcome;
  }

  std::shared_ptr<const SharedStrings> shared_strings() const {
    if (!sst_.done()) {
      if (shelved_sst_ && still_holds(*shelved_sst_)) {
        sst_ = unshelve(std::move(*shelved_sst_));
      } else {
        shelved_parts_.clear();  // read with the shelved shared strings
        Outcome<SharedStrings> outcome;
        outcome.start = mark();
        try {
          auto sst = std::make_shared<SharedStrings>();
          const std::string& part = package_.shared_strings_part;
          if (!part.empty() && zip_->contains(part))
            read_detail::read_shared_strings(*zip_, part, *sst);
          outcome.value = std::move(sst);
        } catch (const ReadError& e) {
          outcome.error = with_file(e.what());
        }
        outcome.bytes = zip_->inflated_bytes() - outcome.start.inflated;
        sst_ = std::move(outcome);
      }
      shelved_sst_.reset();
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
  // What taken-back look-ups read: at most one part (any fresh read empties
  // it) and the shared strings, each taken again while it still holds.
  mutable std::unordered_map<std::string, Outcome<SheetData>> shelved_parts_;
  mutable std::optional<Outcome<SharedStrings>> shelved_sst_;
  mutable bool tentative_open_ = false;  // a tentative look-up is neither kept nor dropped
};

// The default tentative look-up: nothing happens before keep().
class DeferredSheet final : public TentativeSheet {
 public:
  DeferredSheet(const Workbook& book, std::string title) : book_(book), title_(std::move(title)) {}
  const Sheet* keep() override { return book_.find_sheet(title_); }

 private:
  const Workbook& book_;
  std::string title_;
};

std::vector<std::string> titles_of(const read_detail::ZipArchive& zip) {
  std::vector<std::string> titles;
  for (auto& entry : read_detail::read_package(zip).sheets)
    titles.push_back(std::move(entry.title));
  return titles;
}

}  // namespace

std::unique_ptr<TentativeSheet> Workbook::find_sheet_tentatively(
    const std::string& title, const std::stop_token& /*stop*/) const {
  return std::make_unique<DeferredSheet>(*this, title);
}

std::unique_ptr<Workbook> read_detail::open_workbook(std::unique_ptr<ZipArchive> zip,
                                                     CellBudget cells) {
  auto workbook = std::make_unique<LazyWorkbook>(cells);
  workbook->open(std::move(zip));
  return workbook;
}

std::unique_ptr<Workbook> load_workbook(const std::filesystem::path& path) {
  try {
    return read_detail::open_workbook(std::make_unique<read_detail::ZipArchive>(path));
  } catch (const ReadError& e) {
    throw ReadError(open_failure(path, e.what()));
  }
}

std::unique_ptr<Workbook> load_workbook_from_memory(const void* data, std::size_t size) {
  auto workbook = std::make_unique<LazyWorkbook>(read_detail::CellBudget{},
                                                 std::string(static_cast<const char*>(data), size));
  workbook->open(std::make_unique<read_detail::ZipArchive>(workbook->bytes().data(),
                                                           workbook->bytes().size(), "(memory)"));
  return workbook;
}

std::vector<std::string> sheet_titles(const std::filesystem::path& path) {
  try {
    const read_detail::ZipArchive zip(path);
    return titles_of(zip);
  } catch (const ReadError& e) {
    throw ReadError(open_failure(path, e.what()));
  }
}

}  // namespace tabvane::xlsx
