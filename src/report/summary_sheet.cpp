// The summary sheet: the fixed upper part, one row per compared pair, the
// summary table, the notes and the footer line.
#include "report/summary_sheet.h"

#include <cstdio>

#include "report/detail_sheet.h"
#include "report/formats.h"
#include "report/formulas.h"
#include "report/texts.h"
#include "support/constants.h"

namespace tabvane {

namespace {

// Lays out the summary sheet in stages joined by row numbers: the fixed top down to the header
// row, a row per pair, the table with its notes, then the footer. Cell contents go to the sheet
// writer; fonts, borders, alignments and link styles go to the format plan. The pair rows have to
// follow the header without gaps, because the table step frames everything from the header to the
// row before tidx2. That step returns the row meant for the footer.
void put(xlsx::SheetWriter& ws, std::uint32_t row, std::uint32_t col, const std::string& text) {
  ws.set_value(row, col, CellValue::of_text(text));
}

xlsx::Alignment centred() {
  xlsx::Alignment alignment;
  alignment.horizontal = "center";
  alignment.vertical = "center";
  return alignment;
}

}  // namespace

void write_summary_top(xlsx::SheetWriter& ws, FormatPlan& formats, const std::string& fname1,
                       const std::string& fname2) {
  ws.set_column_width(1, 3);
  ws.set_column_width(2, 3);
  ws.set_column_width(4, 15);
  ws.set_column_width(5, 15);
  ws.set_column_width(9, 30);

  put(ws, 1, 1, "エクセルシートの比較・差分結果報告書");
  formats.font(1, 1, sized_font(22, true));

  // Three sign-off boxes in J to L: a label in row 2 over a framed space in rows 3 and 4.
  const std::string_view labels[3] = {check1, check2, check3};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const std::uint32_t col = 10 + k;
    put(ws, 2, col, std::string(labels[k]));
    xlsx::Border label;
    label.left = {"thin", xlsx::Color::none()};
    label.right = label.top = label.bottom = thin_side();
    formats.border(2, col, label);
    // The upper cell has no bottom edge and the lower one no top edge, so rows 3 and 4 look like
    // one box without merging cells.
    xlsx::Border upper;
    upper.left = upper.right = upper.top = thin_side();
    formats.border(3, col, upper);
    xlsx::Border lower;
    lower.left = lower.right = lower.bottom = thin_side();
    formats.border(4, col, lower);
    for (std::uint32_t row = 2; row <= 4; ++row) formats.alignment(row, col, centred());
  }

  put(ws, 3, 2, "以下のエクセルファイルのシートを比較・確認したので、差分結果について報告します");
  put(ws, 5, 3, "ファイル名(L)  " + native_separators(fname1));
  put(ws, 6, 3, "ファイル名(R)  " + native_separators(fname2));
  put(ws, 8, 2, "報告の要約を以下に列挙します");
  put(ws, 10, 3, "本書の活用手順");
  put(ws, 11, 3,
      "1. 差分を確認する：詳細シートで、Ｆ列に \"x\" のある行の ＤＥＧ列 に必要事項を記入する");
  // The column letters in these texts are literals: J and K are columns 10 and 11 of
  // write_summary_row, so moving a column means rewording the instructions and the notes too.
  put(ws, 12, 3,
      "2. 差分を確認する：本シート（下表）で ＪＫ列 が OK になることを確認する （NG の場合、↑ "
      "の対応漏れです）");
  put(ws, 13, 3,
      "3. 報告をまとめる：「何と何（前提：ファイルの素性）」 を 「なんのため（目的）」 "
      "に比較したのか "
      "「ゴールの状態は何か（目標）」 を、この手順を記載した領域に記載する");
  put(ws, 14, 3,
      "4. "
      "報告をまとめる：詳細シートを確認した結果の要約やポイント、報告すべきことを、この手順を記載し"
      "た領域に列挙する");
  put(ws, 19, 2, "比較結果、および その結果の目視確認結果を下表に記します");

  // On paper: one page, from the title to the last line written below the
  // footer, through the column where the longest instruction ends.
  xlsx::PageSetup page = landscape_page();
  page.fit = true;
  page.fit_width = 1;
  page.fit_height = 1;
  page.centre_horizontally = true;
  page.area_first_row = 1;
  page.area_first_col = 1;
  page.area_last_row = 0;  // the last written row, wherever the sheet ends when it is saved
  page.area_last_col = summary_print_last_col;
  ws.set_page_setup(page);

  const std::string headers[9] = {
      "シート名",         "L", "R", "比較方法", "差分", "差分行数", "備考", std::string(check1),
      std::string(check2)};
  // The headers fill C to K, the same span as the table's columns 3 to 11, and have to stay
  // distinct because they serve as its column names.
  for (std::uint32_t k = 0; k < 9; ++k) put(ws, summary_header_row, 3 + k, headers[k]);
}

void write_summary_row(xlsx::SheetWriter& ws, FormatPlan& formats, std::uint32_t r,
                       std::size_t pair_number, const shdataclass& pair, const FlagCounts& counts) {
  // One title serves as cell text, link target and sheet name for the formulas, so the three
  // agree: pair 3 gives sh03 and the link 'sh03'!A1.
  const std::string sheet = detail_sheet_title(pair_number);
  put(ws, r, 3, sheet);
  ws.set_hyperlink_location(r, 3, "'" + sheet + "'!A1");
  formats.style(r, 3, xlsx::hyperlink_format());
  put(ws, r, 4, pair.sh1);
  put(ws, r, 5, pair.sh2);
  put(ws, r, 6, pair.thr + " / " + pair.col);
  const SummaryFormulas f = summary_formulas(sheet, r, counts);
  // Each formula is stored with its value, so a reader that does not recalculate still has a
  // result to show. Column 9, 備考, gets nothing here and stays free for remarks.
  ws.set_formula(r, 7, f.g.text, f.g.value);
  ws.set_formula(r, 8, f.h.text, f.h.value);
  ws.set_formula(r, 10, f.j.text, f.j.value);
  ws.set_formula(r, 11, f.k.text, f.k.value);
}

std::uint32_t write_summary_table_and_notes(xlsx::SheetWriter& ws, FormatPlan& formats,
                                            std::uint32_t tidx2) {
  // Two table numbers, also when no pair was compared and the table, which
  // would hold no data row, is left out.
  xlsx::TableSpec table;
  table.display_name = "t_" + repchar(ws.title());
  table.style_name = "s_" + repchar(ws.title());
  table.first_row = summary_header_row;
  table.first_col = 3;
  // tidx2 is the first row past the pair rows. With three pairs in rows 22 to 24 it is 25 and the
  // table covers C21 to K24; with none it is 22, so last_row equals first_row and no table is
  // added.
  table.last_row = tidx2 - 1;
  table.last_col = 11;
  table.show_first_column = false;
  table.show_last_column = false;
  table.show_row_stripes = true;
  table.show_column_stripes = true;
  if (table.last_row > table.first_row) ws.add_table(table);

  xlsx::Border box;
  box.left = box.right = box.top = box.bottom = thin_side();
  for (std::uint32_t row = summary_header_row; row < tidx2; ++row) {
    for (std::uint32_t col = 3; col <= 11; ++col) formats.border(row, col, box);
  }

  const std::pair<std::uint32_t, const char*> notes[] = {
      {1, "詳細は各シートを参照ください"},
      {3, "＜補足・注意事項＞"},
      {4,
       "　・本シート（上表）の Ｈ列 で示す数値は、詳細シート（sh**）の Ｆ列 が \"x\" "
       "の行数を入れています"},
      {5,
       "　・本シート（上表）の ＪＫ列 で示す値 (OK/NG) は、詳細シートの差分のあるすべての行の "
       "ＤＥ列 "
       "に値が入っていたら OK を入れ、"},
      {6, "　　そうでなければ NG を入れています"},
      {7,
       "　・詳細シートの Ｎ列 "
       "以降に、３つの領域に分けて、左からファイル（L）のシートの内容、ファイル（R）の"
       "シートの内容、"},
      {8, "　　ファイル（L）/（R）の差分を１つにまとめたシートの内容を入れています"},
      {9,
       "　・詳細シートで差分のある行は、Ｆ列 に \"x\" "
       "を入れ、該当する差分のあるセルは薄紫塗にしています"},
      {10, "　・計算式の入ったセルは、セルの値をコピー・比較します"},
      {11, "　・オブジェクト、メモ、コメント、セル結合、行・列の幅などは非対応です"},
  };
  // Offset 2 is left out for a blank row after the first note. With tidx2 at 25 the notes take
  // rows 26 and 28 to 36, and the returned 38 keeps row 37 blank above the footer.
  for (const auto& [offset, text] : notes) put(ws, tidx2 + offset, 2, text);
  return tidx2 + 13;
}

void write_summary_footer(xlsx::SheetWriter& ws, FormatPlan& formats, std::uint32_t r,
                          double seconds) {
  // The clock is read in this call, so the line shows when the footer was written, not when the
  // run began.
  put(ws, r, 2,
      "Created by " + std::string(toolname) + " v." + std::string(version()) + " on " +
          local_time_text("%Y/%m/%d %H:%M:%S") + ". It took " + format_time(seconds) + " second.");
  ws.set_hyperlink_url(r, 2, home_url());
  formats.style(r, 2, xlsx::hyperlink_format());
}

}  // namespace tabvane
