// The skipped pairs and the column texts not applied, below the summary
// sheet's footer line.
#include "report/summary_omissions.h"

#include <string>

#include "report/formats.h"
#include "report/texts.h"

namespace tabvane {

namespace {

void put(xlsx::SheetWriter& ws, std::uint32_t row, std::uint32_t col, const std::string& text) {
  ws.set_value(row, col, CellValue::of_text(text));
}

// A heading in column B, in the workbook's default font made bold (a font
// without a name would be drawn in the application's own default).
void heading(xlsx::SheetWriter& ws, FormatPlan& formats, std::uint32_t row,
             const std::string& text) {
  put(ws, row, 2, text);
  xlsx::Font bold;
  bold.name = "Calibri";
  bold.size = 11;
  bold.family = 2;
  bold.bold = true;
  // The font is only recorded in the plan here, so a heading has to be written before the caller
  // flushes that plan to the sheet.
  formats.font(row, 2, bold);
}

// One pair in column C: "sh01 (left / right): what happened". One text, so
// that long sheet names are not cut off by the next cell on the page.
void pair_row(xlsx::SheetWriter& ws, std::uint32_t row, const std::string& sheet,
              const std::string& left, const std::string& right, const std::string& what) {
  put(ws, row, 3, sheet + " (" + left + " / " + right + "): " + what);
}

}  // namespace

// `row` is the next free row throughout. The caller compares the returned row with `first_row` to
// learn whether anything was written, and leaves an empty row before the carry section only if so.
std::uint32_t write_summary_omissions(xlsx::SheetWriter& ws, FormatPlan& formats,
                                      std::uint32_t first_row, const RunReport& report) {
  std::uint32_t row = first_row;
  if (!report.skipped.empty()) {
    // With `first_row` 20 and two skipped pairs, the heading takes row 20, the pairs take 21 and
    // 22, and `row` ends at 23.
    heading(ws, formats, row++,
            "Not compared: " + std::to_string(report.skipped.size()) +
                (report.skipped.size() == 1 ? " sheet pair" : " sheet pairs") +
                " (no detail sheet, no row in the table above)");
    for (const SkippedPair& pair : report.skipped)
      pair_row(ws, row++, pair.sheet, pair.left_name, pair.right_name, pair.reason);
  }
  // Looked up ahead of the rows, since the heading must come first and must not stand alone when
  // every column text was read.
  bool any_unread = false;
  for (const PairOutcome& pair : report.pairs) any_unread = any_unread || pair.columns_unparsed;
  if (any_unread) {
    // The empty row only separates the two sections: after skipped pairs ending at row 22 the
    // heading goes to 24, without them to `first_row` itself.
    if (row != first_row) ++row;
    heading(ws, formats, row++,
            "Column text not applied: every column was compared for these sheet pairs");
    for (const PairOutcome& pair : report.pairs) {
      if (pair.columns_unparsed)
        pair_row(ws, row++, pair.sheet, pair.left_name, pair.right_name, unread_columns_text(pair));
    }
  }
  return row;
}

namespace {

std::string rows_text(std::int64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

const char* were(std::int64_t n) { return n == 1 ? " was" : " were"; }

}  // namespace

// With 3 carried rows, 1 uncarried row and the previous sheet sh02 this gives "marks carried to 3
// rows from sh02 of the previous result; 1 marked row there found no row with the same joined
// texts (B, C) and was not carried".
std::string carried_note(const PairOutcome& pair) {
  if (pair.carried_sheet.empty())
    return "the previous result compares no such sheet pair; nothing carried";
  std::string text = "marks carried to " + rows_text(pair.carried_rows) + " from " +
                     pair.carried_sheet + " of the previous result";
  if (pair.uncarried_rows > 0) {
    text += "; " + std::to_string(pair.uncarried_rows) +
            (pair.uncarried_rows == 1 ? " marked row" : " marked rows") +
            " there found no row with the same joined texts (B, C) and" +
            were(pair.uncarried_rows) + " not carried";
  }
  return text;
}

std::string unmatched_previous_note(const UnmatchedPrevious& previous) {
  return "no sheet pair of this run compares these sheets; its " + rows_text(previous.marked_rows) +
         " with marks" + were(previous.marked_rows) + " not carried";
}

std::uint32_t write_summary_carry(xlsx::SheetWriter& ws, FormatPlan& formats,
                                  std::uint32_t first_row, const RunReport& report) {
  // The run sets this path only when it was given a previous result. With one, the heading is
  // written even if no pair was compared.
  if (report.carried_from.empty()) return first_row;
  std::uint32_t row = first_row;
  heading(ws, formats, row++,
          "Reviewers' marks (check1, check2, reason) carried from the previous result " +
              native_separators(report.carried_from));
  for (const PairOutcome& pair : report.pairs)
    pair_row(ws, row++, pair.sheet, pair.left_name, pair.right_name, carried_note(pair));
  for (const UnmatchedPrevious& previous : report.unmatched_previous) {
    // The added words keep a previous title such as "sh01" from being read as this run's own sh01.
    pair_row(ws, row++, previous.sheet + " of the previous result", previous.left_name,
             previous.right_name, unmatched_previous_note(previous));
  }
  return row;
}

}  // namespace tabvane
