// Detail sheet assembly: the alignment of one sheet pair, its detail rows,
// the block widths and the frame (titles, headers, labels, table, grey
// gutters, hidden columns, frozen panes, conditional formats).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/align.h"
#include "report/detail_row.h"
#include "report/formats.h"
#include "support/sheet_grid.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// The table counter: process-wide, never reset; repchar advances it. A pair
// whose detail sheet fails while being built gives its numbers back (the run
// sets the counter to its value before the pair), so the later tables are
// numbered as if the pair had been skipped up front.
extern std::int64_t tno;

// Advances tno and returns "table" followed by its new value; `text` plays no part.
std::string repchar(const std::string& text);

// The widest column the format allows.
inline constexpr double max_column_width = 255.0;

// A source column width as the detail sheet can take it: NaN reads as
// absent, and a width outside 0 to 255 becomes the nearest of the two.
std::optional<double> legal_width(std::optional<double> width);

// The majority width of columns 1..cmax of `ws`, or absent.
std::optional<double> get_major_width(const xlsx::Sheet& ws, std::uint32_t cmax);

// Sets the widths of the block of cmax columns from column `first` of `tws` from `ws`.
void cwdt(const xlsx::Sheet& ws, xlsx::SheetWriter& tws, std::uint32_t first, std::uint32_t cmax);

// The trimmed key lists of both sheets of a pair, with the column selection
// in force, and their trim marks (see trimmed_key_list).
struct KeyLists {
  KeyList left;
  KeyList right;
};

// One pair's sizes and alignment decisions, made before its detail sheet is written.
struct DetailPlan {
  std::int64_t rmax1 = 0, rmax2 = 0;
  std::int32_t cmax = 0;    // the common column count
  std::vector<Step> steps;  // one per detail row
  // The key lists the alignment used; the detail rows take their joined
  // texts from them where they can.
  KeyLists keys;
  // Set when the used sizes alone exceed the bounds; the keys and steps are then not built.
  std::string early_problem;
  // Why the detail sheet would not fit the format's bounds, or empty when it fits.
  std::string bounds_problem() const;
};

// Builds both key lists; with `concurrent`, the right one on a second thread
// while this one builds the left. Both ways give the same lists.
KeyLists build_key_lists(const xlsx::Sheet& ws1, const xlsx::Sheet& ws2, bool concurrent);

// Logs the start of the pair, builds both key lists with the column
// selection in force and runs the alignment.
DetailPlan plan_detail_sheet(const xlsx::Sheet& ws1, const xlsx::Sheet& ws2, double threshold);

// Writes the detail sheet of `plan` into `tws`; returns the number of flagged
// rows. The key texts are taken out of plan.keys as the rows use them.
// `listener`, when given, is told of each detail row (DetailRows::set_listener).
std::int64_t write_detail_sheet(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, DetailPlan& plan,
                                SourceSheet ws1, SourceSheet ws2, const std::string& fname1,
                                const std::string& fname2, const std::string& sname1,
                                const std::string& sname2, double threshold, CopyStyles& styles,
                                RowListener* listener = nullptr);

// The whole build of one detail sheet (plan, then write); returns the
// number of flagged rows. Throws std::length_error when the sheet would not
// fit the format's bounds.
std::int64_t cr_ws(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, SourceSheet ws1,
                   SourceSheet ws2, const std::string& fname1, const std::string& fname2,
                   const std::string& sname1, const std::string& sname2, double threshold,
                   CopyStyles& styles);

}  // namespace tabvane
