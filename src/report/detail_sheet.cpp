// Detail sheet assembly: the alignment of one sheet pair, its detail rows,
// the block widths and the frame (titles, headers, labels, table, grey
// gutters, hidden columns, frozen panes, conditional formats).
#include "report/detail_sheet.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/columns.h"
#include "engine/keys.h"
#include "report/format_plan.h"
#include "report/texts.h"
#include "support/constants.h"
#include "support/dlog.h"
#include "support/heap.h"

namespace tabvane {

std::int64_t tno = 0;

std::string repchar(const std::string& /*text*/) { return "table" + std::to_string(++tno); }

std::optional<double> legal_width(std::optional<double> width) {
  if (!width || std::isnan(*width)) return std::nullopt;
  return std::clamp(*width, 0.0, max_column_width);
}

std::optional<double> get_major_width(const xlsx::Sheet& ws, std::uint32_t cmax) {
  if (!legal_width(ws.default_column_width()) || cmax == 0) return std::nullopt;
  // Distinct given widths in the order first met, with their counts.
  std::vector<std::pair<double, std::uint32_t>> counts;
  for (std::uint32_t c = 1; c <= cmax; ++c) {
    const auto width = legal_width(ws.column_width(static_cast<std::int32_t>(c)));
    if (!width) continue;
    auto it = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& e) { return e.first == *width; });
    if (it == counts.end()) {
      counts.emplace_back(*width, 1);
    } else {
      ++it->second;
    }
  }
  if (counts.empty()) return std::nullopt;
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second > best->second) best = it;
  }
  // count / cmax >= 0.5, in whole numbers.
  if (2 * static_cast<std::uint64_t>(best->second) >= cmax) return best->first;
  return std::nullopt;
}

void cwdt(const xlsx::Sheet& ws, xlsx::SheetWriter& tws, std::uint32_t first, std::uint32_t cmax) {
  const std::optional<double> fallback = legal_width(ws.default_column_width());
  const std::optional<double> major = get_major_width(ws, cmax);
  for (std::uint32_t c = 1; c <= cmax; ++c) {
    const std::optional<double> width = legal_width(ws.column_width(static_cast<std::int32_t>(c)));
    const std::uint32_t col = first + c - 1;
    if (major && width && *width == *major) {
      tws.set_column_width(col, *fallback);
    } else if (!width) {
      if (fallback) tws.set_column_width(col, *fallback);
    } else {
      tws.set_column_width(col, *width);
    }
  }
}

namespace {

// Why a detail sheet of `columns` columns and `rows` rows would not fit, or empty.
std::string sheet_size_problem(std::int64_t columns, std::int64_t rows) {
  if (columns > max_sheet_columns) {
    return "詳細シートの列数 " + std::to_string(columns) + " が上限 " +
           std::to_string(max_sheet_columns) + " を超えます";
  }
  if (rows > max_sheet_rows) {
    return "詳細シートの行数 " + std::to_string(rows) + " が上限 " +
           std::to_string(max_sheet_rows) + " を超えます";
  }
  return {};
}

// The stored cells of a pair below which a second thread for the keys costs more than it saves.
constexpr std::int64_t concurrent_keys_cells = 1 << 16;
// The cells of a detail sheet's rows below which working them out on a
// second thread while they are written costs more than it saves.
constexpr std::int64_t concurrent_rows_cells = 1 << 16;

// The trimmed key list of a loaded sheet, from its stored cells.
KeyList sheet_keys(const xlsx::Sheet& ws) {
  return trimmed_key_list(ws, [&ws](const auto& visit) { ws.visit_values(visit); });
}

}  // namespace

KeyLists build_key_lists(const xlsx::Sheet& ws1, const xlsx::Sheet& ws2, bool concurrent) {
  KeyLists keys;
  if (!concurrent) {
    keys.left = sheet_keys(ws1);
    keys.right = sheet_keys(ws2);
    return keys;
  }
  // Loaded sheets do not change and the column selection is only read while
  // a pair is compared, so the two builds share nothing they write. The
  // future waits for the right side also when the left one throws.
  std::future<KeyList> right = std::async(std::launch::async, [&ws2] { return sheet_keys(ws2); });
  keys.left = sheet_keys(ws1);
  keys.right = right.get();
  return keys;
}

std::string DetailPlan::bounds_problem() const {
  if (!early_problem.empty()) return early_problem;
  return sheet_size_problem(17 + 3 * static_cast<std::int64_t>(cmax),
                            4 + static_cast<std::int64_t>(steps.size()));
}

DetailPlan plan_detail_sheet(const xlsx::Sheet& ws1, const xlsx::Sheet& ws2, double threshold) {
  dlog("-, start(" + ws1.title() + ")");
  DetailPlan plan;
  const UsedSize size1 = gmax(ws1);
  const UsedSize size2 = gmax(ws2);
  plan.rmax1 = size1.rows;
  plan.rmax2 = size2.rows;
  plan.cmax = std::max(size1.cols, size2.cols);
  // Every row of the longer sheet gets a detail row, so both bounds are known
  // from the used sizes: check them before any key is built.
  plan.early_problem = sheet_size_problem(17 + 3 * static_cast<std::int64_t>(plan.cmax),
                                          4 + std::max(plan.rmax1, plan.rmax2));
  if (!plan.early_problem.empty()) return plan;
  const std::int64_t cells = (plan.rmax1 + plan.rmax2) * std::int64_t{plan.cmax};
  plan.keys = build_key_lists(ws1, ws2, cells >= concurrent_keys_cells);
  Aligner aligner(plan.keys.left, plan.keys.right, threshold);
  plan.keys.left.release_hashes();
  plan.keys.right.release_hashes();
  // Each step takes a row of one side at least: room for the most there can
  // be, so that the steps are never moved or copied. The room left over is
  // never written, and fresh pages there are never backed.
  plan.steps.reserve(static_cast<std::size_t>(plan.rmax1 + plan.rmax2));
  for (Step step = aligner.next(); step.decision != Decision::Done; step = aligner.next()) {
    plan.steps.push_back(step);
  }
  return plan;
}

namespace {

// The frame around the detail rows: rows 1 to 4, widths, hidden columns,
// table, panes, the gutters' fill in rows 1 to 4 and the conditional formats.
void write_frame(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, const Blocks& b,
                 std::uint32_t n, const std::string& fname1, const std::string& fname2,
                 const std::string& sname1, const std::string& sname2, double threshold) {
  FormatPlan plan;
  auto text = [&](std::uint32_t row, std::uint32_t col, const std::string& value) {
    tws.set_value(row, col, CellValue::of_text(value));
  };
  const std::string summary_title(toolname);
  const std::uint32_t last_row = 4 + n;

  text(1, 1, summary_title + " 比較・差分結果 詳細シート");
  plan.font(1, 1, sized_font(22, true));

  text(1, 18,
       "ファイル名(L): " + native_separators(fname1) +
           " / ファイル名(R): " + native_separators(fname2) + " @ Created by " +
           std::string(toolname) + " v." + std::string(version()) +
           ". threshold=" + shortest_decimal(threshold) + ". " + diffstr2 + ".");
  tws.set_hyperlink_url(1, 18, home_url());
  plan.style(1, 18, xlsx::hyperlink_format());

  text(3, 1, "#");
  tws.set_hyperlink_location(3, 1, "'" + summary_title + "'!A1");
  plan.style(3, 1, xlsx::hyperlink_format());
  plan.font(3, 1, sized_font(18, false));
  tws.set_column_width(1, 5);

  text(3, 2, "結合文字(L)");
  text(3, 3, "結合文字(R)");
  text(3, 4, std::string(check1));
  text(3, 5, std::string(check2));
  text(3, 6, "差分有無");
  tws.set_column_width(6, 3);
  text(3, 7, "差分理由");
  tws.set_column_width(7, 15);

  plan.font(3, 14, grey_font());

  text(3, b.sidx1, sname1);
  text(3, b.sidx2, sname2);
  text(3, b.sidx3, sname1 + " ⇒ " + sname2);
  for (std::uint32_t col : {b.sidx1, b.sidx2, b.sidx3}) plan.font(3, col, sized_font(18, true));

  for (std::uint32_t col : {2u, 3u, 8u, 9u, 10u, 11u, 12u, 13u}) tws.set_column_hidden(col, true);

  for (std::uint32_t c = 1; c <= b.eidx3; ++c) {
    text(4, c, "label" + std::to_string(c));
    plan.font(4, c, grey_font());
  }

  // Two table numbers per detail sheet, also when it has no detail row and
  // so gets no table, which keeps the numbering of later tables the same.
  xlsx::TableSpec table;
  table.display_name = "t_" + repchar(tws.title());
  table.style_name = "s_" + repchar(tws.title());
  table.first_row = 4;
  table.first_col = 1;
  table.last_row = last_row;
  table.last_col = b.eidx3;
  table.show_first_column = false;
  table.show_last_column = false;
  table.show_row_stripes = true;
  table.show_column_stripes = true;
  if (n > 0) tws.add_table(table);

  tws.freeze_panes(5, 14);

  for (std::uint32_t c = 1; c <= b.eidx3; ++c) plan.fill(2, c, grey_fill());
  tws.set_row_height(2, 2);
  for (std::uint32_t c = 1; c <= b.eidx3; ++c) plan.fill(4, c, grey_fill());
  // Gutter columns; their detail-row cells got the fill with the rows.
  for (int k = 0; k < 3; ++k) {
    for (std::uint32_t row = 3; row <= 4; ++row) plan.fill(row, b.gutter(k), grey_fill());
    tws.set_column_width(b.gutter(k), 5);
  }
  for (std::uint32_t row = 1; row <= 4; ++row) plan.fill(row, b.last, grey_fill());
  tws.set_column_width(b.last, 5);

  if (n > 0 && b.cmax > 0) {
    xlsx::ConditionalFormatSpec left;
    left.first_row = 5;
    left.first_col = b.sidx1;
    left.last_row = last_row;
    left.last_col = b.eidx1;
    left.formula = column_letters(b.sidx2) + "5";
    left.stop_if_true = true;
    left.fill = change_fill();
    left.font = change_font();
    xlsx::ConditionalFormatSpec right = left;
    right.first_col = b.sidx2;
    right.last_col = b.eidx2;
    right.formula = "O5";
    tws.add_conditional_format(left);
    tws.add_conditional_format(right);
  }

  // On paper: the reviewer's columns A to G and rows 1 to 4 on every page,
  // beside the merged block with its two gutters, which shows every change;
  // the left and right blocks repeat what it shows. Fitted one page across
  // unless that would print smaller than half size.
  xlsx::PageSetup page = landscape_page();
  page.fit = true;
  page.fit_width = 1;
  page.fit_height = 0;
  page.min_fit_scale = 50;
  page.over_then_down = true;
  page.header = "&L&A";
  page.footer = "&C&P / &N";
  page.area_first_row = 1;
  page.area_first_col = b.gutter(2);
  page.area_last_row = last_row;
  page.area_last_col = b.last;
  page.title_first_row = 1;
  page.title_last_row = 4;
  page.title_first_col = 1;
  page.title_last_col = 7;
  tws.set_page_setup(page);

  plan.flush(out, tws);
}

}  // namespace

std::int64_t write_detail_sheet(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, DetailPlan& plan,
                                SourceSheet ws1, SourceSheet ws2, const std::string& fname1,
                                const std::string& fname2, const std::string& sname1,
                                const std::string& sname2, double threshold, CopyStyles& styles,
                                RowListener* listener) {
  const auto cmax = static_cast<std::uint32_t>(plan.cmax);
  const Blocks blocks(cmax);
  const std::int64_t cells = static_cast<std::int64_t>(plan.steps.size()) * plan.cmax;
  const bool concurrent = cells >= concurrent_rows_cells;
  // The rows take the key lists when they use them, and free their blocks as
  // the rows pass; lists they do not use go here.
  DetailRows rows(out, tws, ws1, ws2, cmax, styles, concurrent, &plan.keys);
  plan.keys = {};
  release_free_memory();
  rows.set_listener(listener);
  const std::int64_t flagged = rows.write_all(plan.steps, 5, concurrent);
  cwdt(ws1.sheet, tws, blocks.sidx1, cmax);
  cwdt(ws2.sheet, tws, blocks.sidx2, cmax);
  cwdt(ws1.sheet, tws, blocks.sidx3, cmax);
  write_frame(out, tws, blocks, static_cast<std::uint32_t>(plan.steps.size()), fname1, fname2,
              sname1, sname2, threshold);
  return flagged;
}

std::int64_t cr_ws(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, SourceSheet ws1,
                   SourceSheet ws2, const std::string& fname1, const std::string& fname2,
                   const std::string& sname1, const std::string& sname2, double threshold,
                   CopyStyles& styles) {
  DetailPlan plan = plan_detail_sheet(ws1.sheet, ws2.sheet, threshold);
  if (const std::string problem = plan.bounds_problem(); !problem.empty())
    throw std::length_error(problem);
  return write_detail_sheet(out, tws, plan, ws1, ws2, fname1, fname2, sname1, sname2, threshold,
                            styles);
}

}  // namespace tabvane
