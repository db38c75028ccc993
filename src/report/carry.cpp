// Carrying the reviewers' marks over from an earlier result workbook.
#include "report/carry.h"

#include <new>

#include "engine/pairs.h"
#include "report/texts.h"
#include "support/constants.h"
#include "support/escape.h"
#include "support/path_text.h"
#include "xlsx/write/sheet.h"

namespace tabvane {

namespace {

// Rows and columns here count from 1. The refusal messages in Reading spell out row 21 and cells
// D3 and E3 as plain text, so a change to these constants has to be made there as well.
constexpr std::uint32_t first_summary_row = 22;
constexpr std::uint32_t summary_header = 21;
constexpr std::uint32_t first_detail = 5;
constexpr std::int32_t col_number = 1;  // A: running number
constexpr std::int32_t col_left = 2;    // B: left joined text
constexpr std::int32_t col_right = 3;   // C: right joined text
constexpr std::int32_t col_check1 = 4;  // D
constexpr std::int32_t col_check2 = 5;  // E
constexpr std::int32_t col_reason = 7;  // G
// Row 3 of a detail sheet holds the left sheet name in this column. The right name's column
// depends on the width of the blocks, so read_detail computes it.
constexpr std::int32_t col_left_block = 15;

// The joined texts of a row as one key: the left one's length, then both.
void make_key(std::string& key, std::string_view left, std::string_view right) {
  // The length in front keeps different splits of the same characters apart: "ab" with "c" gives
  // "2:abc", "a" with "bc" gives "1:abc".
  key.clear();
  key += std::to_string(left.size());
  key += ':';
  key += left;
  key += right;
}

// Whether `value` is the text `text`.
bool holds(const CellValue& value, std::string_view text) {
  return value.kind == ValueKind::Text && value.text == text;
}

// "sh" and two digits.
bool detail_title(const CellValue& value) {
  // The size test comes first, so the four index reads below stay in range. "sh03" passes; "sh3"
  // and "SH03" do not.
  if (value.kind != ValueKind::Text || value.text.size() != 4) return false;
  const std::string_view t = value.text;
  return t[0] == 's' && t[1] == 'h' && t[2] >= '0' && t[2] <= '9' && t[3] >= '0' && t[3] <= '9';
}

// Checks a workbook and collects its pairs in one pass: read() walks the summary table and calls
// read_detail for each row, and the first mismatch throws, so no partial result gets out. It holds
// both arguments by reference, so they must outlive it.
class Reading {
 public:
  Reading(const xlsx::Workbook& book, const std::string& path) : book_(book), path_(path) {}

  PreviousResult read() {
    PreviousResult result;
    result.path = path_;
    if (book_.sheet_count() == 0) refuse("it has no worksheet");
    if (book_.sheet_title(0) != toolname) {
      refuse("its first sheet is \"" + escape_controls(book_.sheet_title(0)) + "\", not \"" +
             std::string(toolname) + "\"");
    }
    const xlsx::Sheet& summary = load(0);
    if (!holds(summary.value(1, 1), "エクセルシートの比較・差分結果報告書"))
      refuse("its first sheet has not the summary's title in A1");
    const std::string_view headers[9] = {"シート名", "L",    "R",    "比較方法", "差分",
                                         "差分行数", "備考", check1, check2};
    // The nine headers stand side by side in columns C (3) to K (11).
    for (std::int32_t k = 0; k < 9; ++k) {
      if (!holds(summary.value(summary_header, 3 + k), headers[k]))
        refuse("its first sheet has not the summary table's header in row 21");
    }
    // The table has no stored length: it ends at the first row whose column C is not a detail
    // title. A summary without any such row is accepted and gives an empty pair list.
    for (std::uint32_t r = first_summary_row;; ++r) {
      const CellValue title = summary.value(r, 3);
      if (!detail_title(title)) break;
      if (result.pairs.size() == max_pairs) {
        refuse("its summary table has more than " + std::to_string(max_pairs) + " rows");
      }
      PreviousPair pair;
      pair.sheet = std::string(title.text);
      pair.left_name = cell_text(summary.value(r, 4));
      pair.right_name = cell_text(summary.value(r, 5));
      // A sheet named twice would have its marks read into two pairs, and the same mark could then
      // be carried twice.
      for (const PreviousPair& other : result.pairs) {
        if (other.sheet == pair.sheet)
          refuse("its summary table names the sheet \"" + pair.sheet + "\" twice");
      }
      read_detail(pair, r);
      result.pairs.push_back(std::move(pair));
    }
    return result;
  }

 private:
  [[noreturn]] void refuse(const std::string& why) const {
    throw CarryError(escape_controls(path_) + " is not a result of " + std::string(toolname) +
                     ": " + why);
  }

  // Reading failures as CarryError naming the file.
  template <class Fn>
  decltype(auto) guarded(Fn&& fn) const {
    // Only these two exception types are reworded; others pass through unchanged.
    try {
      return fn();
    } catch (const std::bad_alloc&) {
      throw CarryError("cannot read " + escape_controls(path_) + ": not enough memory to read it");
    } catch (const xlsx::ReadError& e) {
      throw CarryError("cannot read " + escape_controls(path_) + ": " + e.what());
    }
  }

  const xlsx::Sheet& load(std::size_t index) const {
    // The spelled-out reference return type matters: a deduced one would be a plain Sheet, and
    // load would return a reference to a temporary copy.
    return guarded([&]() -> const xlsx::Sheet& { return book_.sheet(index); });
  }

  void read_detail(PreviousPair& pair, std::uint32_t summary_row) const {
    const std::string where =
        "the sheet \"" + pair.sheet + "\" of its summary row " + std::to_string(summary_row);
    const xlsx::Sheet* ws = guarded([&] { return book_.find_sheet(pair.sheet); });
    if (ws == nullptr) refuse(where + " is not in the workbook");
    if (!holds(ws->value(1, 1), std::string(toolname) + " 比較・差分結果 詳細シート") ||
        !holds(ws->value(3, col_check1), check1) || !holds(ws->value(3, col_check2), check2)) {
      refuse(where + " is no detail sheet (title in A1, check1 and check2 in D3 and E3)");
    }
    // The label row runs from label1 to the last column of the merged
    // block, 16 + 3 * cmax; the right block starts at 16 + cmax.
    std::int32_t last_label = 0;
    const std::int32_t cols = ws->used_size().cols;
    for (std::int32_t c = 1; c <= cols; ++c) {
      if (!holds(ws->value(4, c), "label" + std::to_string(c))) break;
      last_label = c;
    }
    // The lower bound is needed beside the remainder test: 13 labels would give -3, which also
    // divides by 3, and cmax would become -1. With 28 labels cmax is 4 and the right block starts
    // at column 20.
    if (last_label < 16 || (last_label - 16) % 3 != 0)
      refuse(where + " has not the detail sheet's label row");
    const std::int32_t cmax = (last_label - 16) / 3;
    if (!holds(ws->value(3, col_left_block), pair.left_name) ||
        !holds(ws->value(3, 16 + cmax), pair.right_name)) {
      refuse(where + " compares other sheets than the summary row names");
    }
    const std::int64_t rows = ws->used_size().rows;
    for (std::int64_t r = first_detail; r <= rows; ++r) {
      const CellValue number = ws->value(r, col_number);
      const CellValue left = ws->value(r, col_left);
      const CellValue right = ws->value(r, col_right);
      // Skips the row instead of ending the loop, so detail rows below a blank one are still read.
      if (number.empty() && left.empty() && right.empty()) continue;  // not a detail row
      RowMarks marks{Mark::of(ws->value(r, col_check1)), Mark::of(ws->value(r, col_check2)),
                     Mark::of(ws->value(r, col_reason))};
      pair.add_row(static_cast<std::uint32_t>(r), cell_text(left), cell_text(right),
                   std::move(marks));
    }
  }

  const xlsx::Workbook& book_;
  const std::string& path_;
};

}  // namespace

// Copies the text, so the mark stays usable after the workbook is closed.
Mark Mark::of(const CellValue& value) {
  Mark mark;
  mark.kind = value.kind;
  mark.i = value.i;
  mark.d = value.d;
  if (value.kind == ValueKind::Text) mark.text = std::string(value.text);
  return mark;
}

CellValue Mark::value() const { return {kind, i, d, text}; }

void PreviousPair::add_row(std::uint32_t row, std::string_view left, std::string_view right,
                           RowMarks marks) {
  std::string key;
  make_key(key, left, right);
  // Rows without marks are recorded too, because they hold their place among equal rows. If the
  // first of two equal rows had no mark and the second had one, the first new row gets nothing and
  // the second gets the mark.
  Row entry{row, -1};
  if (marks.any()) {
    // An index, since marks_ may move its elements as it grows.
    entry.marks = static_cast<std::int32_t>(marks_.size());
    marks_.push_back(std::move(marks));
    ++marked_rows_;
  }
  rows_[key].push_back(entry);
}

const RowMarks* PairCarry::take(std::string_view left, std::string_view right, bool flagged) {
  const RowMarks* marks = nullptr;
  if (previous_ != nullptr) {
    make_key(key_, xlsx::write_detail::cut_text(left), xlsx::write_detail::cut_text(right));
    if (const auto found = previous_->rows_.find(key_); found != previous_->rows_.end()) {
      // The address of the row list identifies the entry, and a new entry starts at 0. This relies
      // on the previous pair staying in place while the carry is in use.
      std::size_t& taken = taken_[&found->second];
      // Each call uses up one previous row, marked or not. Once all rows of the entry are taken,
      // further equal rows get null.
      if (taken < found->second.size()) {
        const PreviousPair::Row& row = found->second[taken++];
        if (row.marks >= 0) marks = &previous_->marks_[static_cast<std::size_t>(row.marks)];
      }
    }
  }
  // Counts unflagged rows as well, unlike the counters below. No previous row is taken twice, so
  // this never exceeds marked_rows().
  if (marks != nullptr) ++carried_;
  if (flagged) {
    const bool one = marks != nullptr && marks->check1.filled();
    const bool two = marks != nullptr && marks->check2.filled();
    checked1_ += one ? 1 : 0;
    checked2_ += two ? 1 : 0;
    // A flagged row with only check1 filled adds to both checked1_ and open_; one without marks
    // adds to open_ alone.
    open_ += one && two ? 0 : 1;
  }
  return marks;
}

void PairCarry::row_written(xlsx::SheetWriter& tws, std::uint32_t r, std::string_view left_joined,
                            std::string_view right_joined, bool flagged) {
  // take advances the position among equal rows, so it must run once per new row, in sheet order;
  // an extra call for the same row would shift the marks of later equal rows.
  const RowMarks* marks = take(left_joined, right_joined, flagged);
  if (marks == nullptr) return;
  // As they stood; an empty cell (or an empty text) stays empty.
  const std::pair<std::int32_t, const Mark*> cells[] = {
      {col_check1, &marks->check1}, {col_check2, &marks->check2}, {col_reason, &marks->reason}};
  for (const auto& [col, mark] : cells) {
    if (mark->filled()) tws.set_value(r, static_cast<std::uint32_t>(col), mark->value());
  }
}

std::int64_t PairCarry::uncarried_rows() const {
  return previous_ == nullptr ? 0 : previous_->marked_rows() - carried_;
}

const PreviousPair* PairMatcher::next(const std::string& left, const std::string& right) {
  // The first call creates the flags as unused; later calls leave them as they are. Scanning from
  // the start then gives the n-th request for a name pair its n-th occurrence.
  used_.resize(previous_.pairs.size(), 0);
  for (std::size_t k = 0; k < previous_.pairs.size(); ++k) {
    const PreviousPair& pair = previous_.pairs[k];
    if (used_[k] == 0 && pair.left_name == left && pair.right_name == right) {
      used_[k] = 1;
      return &pair;
    }
  }
  return nullptr;
}

void PairMatcher::give_back(const PreviousPair* pair) {
  if (pair == nullptr) return;
  // The index comes from pointer subtraction, so `pair` must be a pointer that next() returned
  // from this matcher.
  used_[static_cast<std::size_t>(pair - previous_.pairs.data())] = 0;
}

std::vector<const PreviousPair*> PairMatcher::unmatched() const {
  std::vector<const PreviousPair*> pairs;
  for (std::size_t k = 0; k < previous_.pairs.size(); ++k) {
    // The size test covers the case where next() was never called and used_ is still empty: all
    // pairs then count as unmatched.
    if (k >= used_.size() || used_[k] == 0) pairs.push_back(&previous_.pairs[k]);
  }
  return pairs;
}

PreviousResult read_previous_result(const xlsx::Workbook& book, const std::string& path_text) {
  return Reading(book, path_text).read();
}

PreviousResult read_previous_result(const std::string& path_text) {
  std::unique_ptr<xlsx::Workbook> book;
  try {
    // Only the loading is inside the try block, so a CarryError from the checks further down is
    // not wrapped in a second message. bad_alloc is caught first because it is a std::exception
    // too.
    book = xlsx::load_workbook(utf8_path(path_text));
  } catch (const std::bad_alloc&) {
    throw CarryError("cannot read " + escape_controls(path_text) +
                     ": not enough memory to read it");
  } catch (const std::exception& e) {
    throw CarryError("cannot read " + escape_controls(path_text) + ": " + e.what());
  }
  // Read whole here: the workbook is closed before the run writes anything,
  // also when the new result replaces this very file.
  return read_previous_result(*book, path_text);
}

}  // namespace tabvane
