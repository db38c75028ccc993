// The formulas of the result workbook and the values they compute to.
#include "report/formulas.h"

namespace tabvane {

namespace {

// "OK" when every row the detail sheet marks with x in F has a text in column
// check, that is when their count equals the differing rows in H of the row.
std::string check_formula(const std::string& sheet, const char* check, const std::string& row) {
  return "=IF(SUMPRODUCT(('" + sheet + "'!F:F=\"x\")*('" + sheet + "'!" + check + ":" + check +
         "<>\"\"))=H" + row + ", \"OK\", \"NG\")";
}

CellValue ok_or_ng(std::int64_t checked, std::int64_t flagged) {
  return CellValue::of_text(checked == flagged ? "OK" : "NG");
}

}  // namespace

Formula running_number(std::uint32_t r) {
  static_assert(first_detail_row == 5,
                "the formula's offset is the rows above the first detail row");
  return {"=ROW() - 4", CellValue::of_int(std::int64_t{r} - (first_detail_row - 1))};
}

SummaryFormulas summary_formulas(const std::string& sheet, std::uint32_t r,
                                 const FlagCounts& counts) {
  const std::string row = std::to_string(r);
  // COUNTIF and the comparisons with "x" ignore case; the detail sheet
  // writes "x" in F of its flagged rows and no other cell of F below its
  // headers ("差分有無" and the label) matches.
  return {
      {"=IF(H" + row + " <> 0, \"あり\", \"なし\")",
       CellValue::of_text(counts.flagged != 0 ? "あり" : "なし")},
      {"=COUNTIF('" + sheet + "'!F:F, \"x\")", CellValue::of_int(counts.flagged)},
      {check_formula(sheet, "D", row), ok_or_ng(counts.checked1, counts.flagged)},
      {check_formula(sheet, "E", row), ok_or_ng(counts.checked2, counts.flagged)},
  };
}

}  // namespace tabvane
