// One data row of a detail sheet: the copied left and right source rows,
// the merged view with its change marks, the joined texts, the difference
// flag and the similarity of the two rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/align.h"
#include "engine/key_list.h"
#include "report/formats.h"
#include "values/cell_value.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

struct KeyLists;

// A source sheet together with the workbook that holds its cell formats.
struct SourceSheet {
  const xlsx::Workbook& book;
  const xlsx::Sheet& sheet;
};

// The column positions of a detail sheet for the common column count cmax.
struct Blocks {
  explicit Blocks(std::uint32_t cmax)
      : cmax(cmax),
        eidx1(14 + cmax),
        sidx2(16 + cmax),
        eidx2(15 + 2 * cmax),
        sidx3(17 + 2 * cmax),
        eidx3(16 + 3 * cmax),
        last(17 + 3 * cmax) {}
  std::uint32_t cmax;
  std::uint32_t sidx1 = 15, eidx1;  // left block
  std::uint32_t sidx2, eidx2;       // right block
  std::uint32_t sidx3, eidx3;       // merged block
  std::uint32_t last;               // the last gutter column, also the sheet's last column
  // The four gutter columns: left row numbers, right, left, right.
  std::uint32_t gutter(int k) const {
    const std::uint32_t columns[4] = {14, sidx2 - 1, sidx3 - 1, last};
    return columns[k];
  }
};

// The text of a row's similarity: two decimals, rounded half to even.
std::string similarity_text(const std::string& left_joined, const std::string& right_joined);

// The columns (up to cmax) of the stored cells of each row of a source sheet,
// gathered in one walk over its stored cells: rows are then read through
// what they hold, not through every column of the used range. A row whose
// columns follow each other without a gap (the usual table row) takes no
// room of its own: it is a stretch of the list 1 .. cmax that starts them.
class StoredColumns {
 public:
  StoredColumns() = default;
  StoredColumns(const xlsx::Sheet& sheet, std::uint32_t cmax);
  // The stored columns of `row`, ascending.
  std::span<const std::uint16_t> of_row(std::int64_t row) const;

 private:
  struct Span {
    std::size_t first = 0;  // in cols_
    std::uint32_t size = 0;
  };
  void close_row(std::int64_t row);

  std::vector<Span> rows_;           // index row - 1
  std::vector<std::uint16_t> cols_;  // 1 .. cmax, then the columns of the rows with gaps
  std::size_t row_first_ = 0;        // the columns of the row being gathered: cols_[row_first_ ..]
};

// The key list of one side of a pair, kept for the detail rows and read
// once, in row order: a block of keys is freed as soon as the reads have
// passed it, so that the keys give their memory back while the rows are
// written; with `keep`, freed large blocks are kept for the next ones asked
// for (see free_large_block).
class KeptKeys {
 public:
  KeptKeys() = default;
  explicit KeptKeys(KeyList keys, bool keep) : keys_(std::move(keys)), keep_(keep) {}
  // The key of `row` (1-based) when it may stand for the row's joined text:
  // the row is past every row asked for before, and its trim took nothing.
  // The view holds until the next call.
  std::optional<std::string_view> take(std::int64_t row);

 private:
  KeyList keys_;
  std::int64_t next_row_ = 1;  // the rows before it have been passed
  bool keep_ = true;
};

// Told of each detail row once it is written: may add values of its own to
// the reviewers' cells of the row (D, E, G), which the row leaves empty.
class RowListener {
 public:
  virtual ~RowListener() = default;
  // Row r with its joined texts, whole (the sheet may store them cut), and its flag.
  virtual void row_written(xlsx::SheetWriter& tws, std::uint32_t r, std::string_view left_joined,
                           std::string_view right_joined, bool flagged) = 0;
};

// Writes the detail rows of one detail sheet, one call per alignment decision.
// Reads the compare columns of the process-wide column selection once, when
// built. Each row is written from left to right, so the writer only appends.
// What a row shows is worked out from the source rows alone (plan), then
// written (emit): the two can run on different threads for different rows.
class DetailRows {
 public:
  // With `concurrent`, the right sheet's stored columns are gathered on a
  // second thread while this one gathers the left's. With `keys` (the key
  // lists the steps were aligned by, with the same column selection), a
  // row's joined text is its key where the key columns are the compare
  // columns and the trim took no character of a value: the rows then take
  // the lists (moved out of `keys`) and free them as they pass.
  DetailRows(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, SourceSheet left, SourceSheet right,
             std::uint32_t cmax, CopyStyles& styles, bool concurrent = false,
             KeyLists* keys = nullptr);

  // Writes detail row r for `step` (Pair, LeftOnly or RightOnly); returns
  // whether the row carries the difference flag "x".
  bool write(const Step& step, std::uint32_t r);
  // Writes detail rows first_row, first_row + 1, ... for `steps`; returns how
  // many carry the flag. With `concurrent`, a second thread works out the
  // rows ahead while this one writes: the writer gets the same calls in the
  // same order either way.
  std::int64_t write_all(std::span<const Step> steps, std::uint32_t first_row, bool concurrent);
  // Tells `listener` (or nobody, with null) of each row written from now on.
  void set_listener(RowListener* listener) { listener_ = listener; }

 private:
  struct RowCells {
    std::vector<CellValue> values;          // cells 1..cmax at index 0..cmax-1
    std::vector<std::uint32_t> styles;      // their xf indexes
    std::span<const std::uint16_t> stored;  // the columns read; all others are empty, xf 0
    std::vector<xlsx::HashedText> texts;    // of the stored text values, at their index
  };
  // What one detail row shows.
  struct RowPlan {
    Step step{};
    bool flagged = false;
    std::string left_joined;
    std::string right_joined;
    std::string ratio;  // a Pair's similarity text
    RowCells left;
    RowCells right;
    // The merged block: the columns written in it, in order; whether each
    // shows a mark text ("old ⇒ new"), and those texts one after another.
    std::vector<std::uint16_t> columns;
    std::vector<char> marked;
    std::string marks;
    std::vector<std::uint32_t> mark_ends;  // where each mark text ends in `marks`
    // The runs of the mark texts that show their changed characters; a
    // mark text without runs is plain.
    std::vector<xlsx::TextRun> runs;
    std::vector<std::uint32_t> run_ends;  // where each mark text's runs end in `runs`
    // The texts above with their hashes for the writer, worked out beside
    // the plan (hash_texts).
    xlsx::HashedText left_text;
    xlsx::HashedText right_text;
    xlsx::HashedText ratio_text;
    std::vector<xlsx::HashedText> mark_texts;
  };

  void init(RowPlan& p) const;
  void plan(const Step& step, RowPlan& p);
  bool take_joined(KeptKeys& side, std::int64_t row, const RowCells& cells,
                   std::string& joined) const;
  void hash_texts(RowPlan& p) const;
  void expect_texts(const RowPlan& p);
  bool emit(const RowPlan& p, std::uint32_t r);
  void load(const SourceSheet& source, const StoredColumns& columns, std::int64_t row,
            RowCells& cells) const;
  std::string joined_text(const RowCells& cells) const;
  void plan_merge(RowPlan& p) const;
  void fxr(std::uint32_t r, bool flagged);
  void gutter(std::uint32_t r, std::uint32_t col, bool present, std::int64_t row);
  void cpr(const SourceSheet& source, const RowCells* cells, std::int64_t row, std::uint32_t start,
           std::uint32_t r, const RowCells* twin = nullptr);
  xlsx::StyleId cpc(const SourceSheet& source, const CellValue& value, std::uint32_t xf,
                    std::uint32_t r, std::uint32_t col, std::optional<std::string_view> replacement,
                    bool changed, const xlsx::HashedText* text,
                    std::span<const xlsx::TextRun> runs = {});
  void muxr(const RowPlan& p, std::uint32_t r);

  xlsx::WorkbookWriter& out_;
  xlsx::SheetWriter& tws_;
  SourceSheet left_;
  SourceSheet right_;
  Blocks blocks_;
  CopyStyles& styles_;
  StoredColumns left_stored_;
  StoredColumns right_stored_;
  std::vector<char> compare_;  // whether column c (index c-1) is a compare column
  // The compare columns among 1 .. c - 1, at index c (up to cmax + 1).
  std::vector<std::uint32_t> compare_before_;
  xlsx::StyleId fxr_style_;
  xlsx::StyleId grey_style_;
  ChangeFonts change_fonts_;  // none: changed cells are plain
  KeptKeys left_keys_;        // empty when the keys are not joined texts
  KeptKeys right_keys_;
  RowPlan row_;  // the plan of write()
  // The format of each column's cell in the left block (index c - 1) and the
  // detail row it was written in, for the right block's cells that equal it.
  std::vector<xlsx::StyleId> left_styles_;
  std::vector<std::uint32_t> left_rows_;
  RowListener* listener_ = nullptr;
};

}  // namespace tabvane
