// What the summary table does not show, recorded below the footer line: the
// sheet pairs the run did not compare and the pairs whose column text could
// not be read, so that a reviewer signing the printed summary sees them.
#pragma once

#include <cstdint>
#include <string>

#include "report/format_plan.h"
#include "report/run.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// From row `first_row` on: a heading in column B and one row per skipped
// pair, "sh01 (left sheet / right sheet): reason" in column C, then after an
// empty row a heading and one such row per pair whose column text could not
// be read. Writes nothing when there is neither. Returns the
// row after the last one written (`first_row` when none).
std::uint32_t write_summary_omissions(xlsx::SheetWriter& ws, FormatPlan& formats,
                                      std::uint32_t first_row, const RunReport& report);

// With marks carried from a previous result (report.carried_from): from row
// `first_row` on, a heading in column B naming the previous result, one row
// per compared pair in column C, "sh00 (left sheet / right sheet): ..." with
// how many rows took marks from which detail sheet of the previous result
// (or that it has none for the pair), then one row per detail sheet of the
// previous result that no pair took marks from. Returns the row after the
// last one written (`first_row` when none).
std::uint32_t write_summary_carry(xlsx::SheetWriter& ws, FormatPlan& formats,
                                  std::uint32_t first_row, const RunReport& report);

// The texts of those rows after "sh00 (left sheet / right sheet): ": for a
// compared pair, and for a detail sheet of the previous result no pair took.
std::string carried_note(const PairOutcome& pair);
std::string unmatched_previous_note(const UnmatchedPrevious& previous);

}  // namespace tabvane
