// Streamed reading of shared strings and worksheet parts into compact storage.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/large_pages.h"
#include "support/text_list.h"
#include "values/sheet_view.h"
#include "xlsx/read/limits.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_archive.h"

namespace tabvane::xlsx::read_detail {

// The workbook's shared string table: at most about twice the XML that
// lists it (a hostile "<si/>" is 5 bytes, its entry 8).
using SharedStrings = TextList;

// Decodes the _xHHHH_ escapes of a text in place.
void decode_escapes(std::string& text);

// One worksheet's cells, widths and used size.
class SheetData {
 public:
  UsedSize used_size() const { return used_; }
  CellValue value(const SharedStrings& sst, std::int64_t row, std::int32_t col) const;
  std::uint32_t style_index(std::int64_t row, std::int32_t col) const;
  std::optional<double> column_width(std::int32_t col) const;
  std::optional<double> default_column_width() const { return default_width_; }
  std::size_t cell_count() const { return cells_.size(); }
  template <class F>
  void visit_cells(F&& visit) const {
    for (std::int64_t r = 1; r <= used_.rows; ++r) {
      row_cells(r, [&](const Cell& cell) { visit(r, static_cast<std::int32_t>(cell.col)); });
    }
  }
  // The stored cells of one row with their values and xf indexes:
  // visit(col, value, style).
  template <class F>
  void visit_row(const SharedStrings& sst, std::int64_t row, F&& visit) const {
    if (row < 1 || row > used_.rows) return;
    row_cells(row, [&](const Cell& cell) {
      visit(static_cast<std::int32_t>(cell.col), value_of(sst, cell), cell.style);
    });
  }
  // Like visit_cells, with each cell's value: visit(row, col, value).
  template <class F>
  void visit_values(const SharedStrings& sst, F&& visit) const {
    for (std::int64_t r = 1; r <= used_.rows; ++r) {
      row_cells(r, [&](const Cell& cell) {
        visit(r, static_cast<std::int32_t>(cell.col), value_of(sst, cell));
      });
    }
  }

 private:
  friend class SheetParser;
  // How a stored cell holds its value.
  enum class Kind : std::uint8_t {
    None,
    SharedText,
    LocalText,
    Integer,
    Double,
    Bool,
    DateTime,
    Date,
    Time,
    Duration
  };
  // One stored cell: 16 bytes.
  struct Cell {
    std::uint16_t col;
    Kind kind;
    std::uint32_t style;
    union {
      std::int64_t i;
      double d;
    };
  };
  static_assert(sizeof(Cell) == 16);

  // Items in fixed blocks: growing never copies or doubles the storage.
  // The first blocks (8 MiB) are allocated one by one; the others are carved
  // out of large blocks that ask for huge pages (see large_pages.h): a large
  // sheet then costs the kernel one page fault per 2 MiB rather than 512, at
  // the price of at most one large block's worth of pages not yet filled,
  // and a small sheet holds no more memory than its blocks.
  template <class T>
  class BlockStore {
   public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t k) { return blocks_[k >> block_bits][k & block_mask]; }
    const T& operator[](std::size_t k) const { return blocks_[k >> block_bits][k & block_mask]; }
    T& back() { return (*this)[size_ - 1]; }
    void push_back(const T& item) {
      if ((size_ & block_mask) == 0) add_block();
      (*this)[size_++] = item;
    }
    // Keeps the first `n` items (n <= size()) and frees the blocks past them.
    void truncate(std::size_t n) {
      size_ = n;
      const std::size_t blocks = (n + block_mask) >> block_bits;
      blocks_.resize(blocks);
      small_.resize(std::min(blocks, small_blocks));
      large_.resize(blocks > small_blocks ? (blocks - small_blocks + per_large - 1) / per_large
                                          : 0);
    }
    void clear() { truncate(0); }

   private:
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) & (sizeof(T) - 1)) == 0);
    static constexpr unsigned block_bits = 15;
    static constexpr std::size_t block_size = std::size_t{1} << block_bits;
    static constexpr std::size_t block_mask = block_size - 1;
    static_assert(large_page_bytes % (block_size * sizeof(T)) == 0);
    // Blocks carved out of one large block, and blocks allocated one by one first.
    static constexpr std::size_t per_large = large_page_bytes / (block_size * sizeof(T));
    static constexpr std::size_t small_blocks = 4 * per_large;
    void add_block() {
      const std::size_t b = blocks_.size();
      if (b < small_blocks) {
        small_.push_back(std::make_unique_for_overwrite<T[]>(block_size));
        blocks_.push_back(small_.back().get());
      } else {
        if ((b - small_blocks) % per_large == 0) {
          LargeBlock large(allocate_large_block());
          large_.push_back(std::move(large));
        }
        blocks_.push_back(static_cast<T*>(large_.back().get()) +
                          (b - small_blocks) % per_large * block_size);
      }
    }

    std::vector<T*> blocks_;                   // each of block_size items
    std::vector<std::unique_ptr<T[]>> small_;  // the first blocks
    std::vector<LargeBlock> large_;            // the large blocks the others lie in
    std::size_t size_ = 0;
  };
  using CellStore = BlockStore<Cell>;

  const Cell* find(std::int64_t row, std::int32_t col) const;
  CellValue value_of(const SharedStrings& sst, const Cell& cell) const;
  // fn(cell) for the stored cells of `row` (1 .. used rows), by column.
  template <class Fn>
  void row_cells(std::int64_t row, Fn&& fn) const {
    for (std::uint32_t k = row_start_[static_cast<std::size_t>(row - 1)];
         k < row_start_[static_cast<std::size_t>(row)]; ++k) {
      fn(cells_[k]);
    }
  }

  UsedSize used_;
  CellStore cells_;                       // by row, then column
  std::vector<std::uint32_t> row_start_;  // row r's cells are [row_start_[r-1], row_start_[r])
  TextList local_texts_;                  // inline strings, formula texts, errors
  std::vector<double> widths_;            // by column - 1; NaN where no width is given
  std::optional<double> default_width_;
};

// What a sheet's cells refer to: the shared strings and the styles.
struct SheetContext {
  const SharedStrings& sst;
  const Styles& styles;
  bool date1904 = false;
};

// Which parser reads a worksheet or shared strings part: the scanner, which hands the rest of
// the part to the expat parser as soon as it meets markup outside the plain
// subset it reads exactly (see xml_scan.h), or the expat parser alone. Both
// give the same cells and the same errors. As a result: the scanner read the
// whole part, or the expat parser read some or all of it.
enum class SheetXmlPath : std::uint8_t { Scanner, Expat };

// Streams a part's bytes to the sink, from its start, each time it is called.
using PartBytes = std::function<void(const std::function<void(const char*, std::size_t)>&)>;

// Reads a shared strings part, streamed (rich-text runs joined, phonetic
// runs left out). Returns the parser whose result `out` holds.
SheetXmlPath read_shared_strings(const ZipArchive& zip, const std::string& part, SharedStrings& out,
                                 SheetXmlPath first = SheetXmlPath::Scanner);

// read_shared_strings over any stream of the part's bytes.
SheetXmlPath read_shared_strings_bytes(const PartBytes& bytes, const std::string& part,
                                       SharedStrings& out,
                                       SheetXmlPath first = SheetXmlPath::Scanner);

// Reads one worksheet part, streamed. The cells it stores count against
// `budget` (per sheet, and with the workbook's other sheets). Returns the
// parser whose result `out` holds.
SheetXmlPath read_sheet(const ZipArchive& zip, const std::string& part, const SheetContext& context,
                        SheetData& out, CellBudget& budget,
                        SheetXmlPath first = SheetXmlPath::Scanner);

// read_sheet over any stream of the part's bytes.
SheetXmlPath read_sheet_bytes(const PartBytes& bytes, const std::string& part,
                              const SheetContext& context, SheetData& out, CellBudget& budget,
                              SheetXmlPath first = SheetXmlPath::Scanner);

}  // namespace tabvane::xlsx::read_detail
