// Carrying the reviewers' marks (check1, check2 and the reason, columns D, E
// and G of the detail sheets) over from an earlier result workbook of this
// program into the detail rows of a new one, where a row's two joined texts
// are the same as before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "values/cell_value.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// A file that is no result of this program, or cannot be read as one. The
// message names the file and says why.
class CarryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One reviewer's cell as it stood in the previous result, owning its text.
struct Mark {
  ValueKind kind = ValueKind::None;
  std::int64_t i = 0;
  double d = 0.0;
  std::string text;

  static Mark of(const CellValue& value);
  CellValue value() const;
  // Whether the summary formulas count the cell as filled in (`<>""`): any
  // value but none and the empty text.
  bool filled() const {
    return kind != ValueKind::None && !(kind == ValueKind::Text && text.empty());
  }
};

// The marks of one detail row of the previous result.
struct RowMarks {
  Mark check1;  // D
  Mark check2;  // E
  Mark reason;  // G
  bool any() const { return check1.filled() || check2.filled() || reason.filled(); }
};

// The detail sheet of one pair of the previous result: its rows from row 5
// down, by their two joined texts, each in row order.
class PreviousPair {
 public:
  std::string sheet;  // its title in the previous result, "sh03"
  std::string left_name;
  std::string right_name;

  // Adds detail row `row` with joined texts `left` and `right`.
  void add_row(std::uint32_t row, std::string_view left, std::string_view right, RowMarks marks);
  // The rows with a mark, all of them.
  std::int64_t marked_rows() const { return marked_rows_; }

 private:
  friend class PairCarry;
  struct Row {
    std::uint32_t row = 0;
    std::int32_t marks = -1;  // index in marks_, or -1 for a row without a mark
  };
  // Joined texts (their lengths and bytes) -> the rows that have them, in row order.
  std::unordered_map<std::string, std::vector<Row>> rows_;
  std::vector<RowMarks> marks_;
  std::int64_t marked_rows_ = 0;
};

// An earlier result of this program, read whole: the detail sheets of its
// summary rows, in summary row order.
struct PreviousResult {
  std::string path;  // as given
  std::vector<PreviousPair> pairs;
};

// Reads `path` whole and checks that it is a result of this program: the
// first sheet is the summary sheet ("tabvane", its title in A1 and the
// summary table's header in row 21), every summary row from row 22 names a
// detail sheet "shNN" that the workbook holds, with the detail sheet's
// title in A1, its headers in row 3 and the sheet names of its summary row
// over the left and the right block. The reader's budgets apply. Throws
// CarryError otherwise. `path_text` is the path as the user gave it.
PreviousResult read_previous_result(const std::string& path_text);

// The same check over an open workbook (tests hand in workbooks held in memory).
PreviousResult read_previous_result(const xlsx::Workbook& book, const std::string& path_text);

// The marks that the rows of one new detail sheet take from one previous
// pair: a new row takes those of the first previous row with the same two
// joined texts that no earlier new row took, so that repeated rows carry in
// turn. Counts what it carried.
class PairCarry {
 public:
  // `previous` may be null: the new pair has no counterpart, nothing carries.
  explicit PairCarry(const PreviousPair* previous) : previous_(previous) {}

  // The marks for the next new row with joined texts `left` and `right`
  // (each as the detail sheet stores it), or null for none. `flagged`:
  // whether the row carries the difference flag. The result holds until
  // the object goes.
  const RowMarks* take(std::string_view left, std::string_view right, bool flagged);

  // Writes the marks that row r takes into its cells D, E and G.
  void row_written(xlsx::SheetWriter& tws, std::uint32_t r, std::string_view left_joined,
                   std::string_view right_joined, bool flagged);

  const PreviousPair* previous() const { return previous_; }
  std::int64_t carried_rows() const { return carried_; }
  // Flagged rows with a check1 (check2) mark, as the summary formulas count them.
  std::int64_t checked1() const { return checked1_; }
  std::int64_t checked2() const { return checked2_; }
  // Flagged rows that lack a check1 or a check2 mark.
  std::int64_t open_rows() const { return open_; }
  // Marked previous rows that no new row took.
  std::int64_t uncarried_rows() const;

 private:
  const PreviousPair* previous_;
  // The rows of each joined-texts entry of the previous pair taken so far.
  std::unordered_map<const void*, std::size_t> taken_;
  std::int64_t carried_ = 0;  // rows that took marks: each a marked previous row
  std::int64_t checked1_ = 0;
  std::int64_t checked2_ = 0;
  std::int64_t open_ = 0;
  std::string key_;  // scratch
};

// The previous pair of each new pair: pairs are matched by their left and
// right sheet names, the n-th occurrence of a name pair in the new run with
// the n-th in the previous result's summary rows.
class PairMatcher {
 public:
  explicit PairMatcher(const PreviousResult& previous) : previous_(previous) {}
  // The counterpart of the next new pair named `left` and `right`, or null.
  const PreviousPair* next(const std::string& left, const std::string& right);
  // Makes `pair`, taken by a new pair that was then not compared after
  // all, the counterpart of the next new pair of its names again.
  void give_back(const PreviousPair* pair);
  // The previous pairs that no new pair took, in summary row order.
  std::vector<const PreviousPair*> unmatched() const;

 private:
  const PreviousResult& previous_;
  std::vector<char> used_;
};

}  // namespace tabvane
