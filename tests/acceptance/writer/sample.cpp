// Writes the acceptance workbook: every feature of the writer, laid out like
// a result workbook (a summary sheet whose formulas count over two detail
// sheets), for the checks in check_writer.py.
#include <cstdio>
#include <string>

#include "xlsx/write/workbook_writer.h"

using namespace tabvane;
using namespace tabvane::xlsx;

namespace {

constexpr std::uint32_t grey = 0xC0C0C0;
constexpr std::uint32_t change = 0xB09EB9;

// Both colours are set because the fill serves cells, where a solid pattern shows its foreground,
// and conditional formats, where Excel takes the background.
Fill solid(std::uint32_t rgb) { return {"solid", Color::rgb(rgb), Color::rgb(rgb), {}}; }

CellValue text(const std::string& s) { return CellValue::of_text(s); }

// A detail sheet with cmax = 3: frame rows 1-4, detail rows from 5, written
// detail rows first and the frame afterwards, as the report does.
void detail_sheet(WorkbookWriter& wb, SheetWriter& s, const std::string& table,
                  const std::string& style, const std::vector<std::string>& flags,
                  const std::vector<std::string>& checks1,
                  const std::vector<std::string>& checks2) {
  // The loop below indexes checks1 and checks2 by the length of flags, so all three must be
  // equally long.
  const std::uint32_t n = static_cast<std::uint32_t>(flags.size());
  // Eight flags fill rows 5 to 12.
  const std::uint32_t last = 4 + n;
  CellFormat changed;
  changed.fill = solid(change);
  changed.font.bold = true;
  const StyleId changed_id = wb.style(changed);
  CellFormat left_top;
  left_top.alignment.horizontal = "left";
  left_top.alignment.vertical = "top";
  const StyleId left_top_id = wb.style(left_top);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t r = 5 + k;
    // The cached value repeats what the formula yields: 1 in row 5.
    s.set_formula(r, 1, "=ROW() - 4", CellValue::of_int(r - 4));
    // Columns 4 to 6 get their style even where no text follows, so some cells have a style and no
    // value.
    for (std::uint32_t c : {1u, 4u, 5u, 6u, 7u}) s.set_style(r, c, left_top_id);
    s.set_value(r, 2, text("a" + std::to_string(k) + " b"));
    s.set_value(r, 3, text("a" + std::to_string(k) + " c"));
    if (!flags[k].empty()) s.set_value(r, 6, text(flags[k]));
    if (!checks1[k].empty()) s.set_value(r, 4, text(checks1[k]));
    if (!checks2[k].empty()) s.set_value(r, 5, text(checks2[k]));
    s.set_value(r, 8, text(flags[k].empty() ? "1.00" : "0.67"));
    s.set_value(r, 14, CellValue::of_int(r));
    // Three blocks of three columns: left values from 15, right values from 19, the outcome from
    // 23. In a flagged row each right value is one higher, so k = 1, c = 0 has 103 on the left,
    // 104 on the right and the text 103 ⇒ 104 over three lines. In other rows the outcome is the
    // plain number.
    for (std::uint32_t c = 0; c < 3; ++c) {
      s.set_value(r, 15 + c, CellValue::of_int(100 + k * 3 + c));
      s.set_value(r, 19 + c, CellValue::of_int(100 + k * 3 + c + (flags[k].empty() ? 0 : 1)));
      if (flags[k].empty()) {
        s.set_value(r, 23 + c, CellValue::of_int(100 + k * 3 + c));
      } else {
        s.set_value(r, 23 + c,
                    text(std::to_string(100 + k * 3 + c) + "\n \u21D2 \n" +
                         std::to_string(101 + k * 3 + c)));
        s.set_style(r, 23 + c, changed_id);
      }
    }
    s.set_value(r, 18, CellValue::of_int(r));
    s.set_value(r, 22, CellValue::of_int(r));
    s.set_value(r, 26, CellValue::of_int(r));
  }
  // The frame.
  CellFormat title;
  title.font.size = 22;
  title.font.bold = true;
  s.set_value(1, 1, text("tabvane 比較・差分結果 詳細シート"));
  s.set_style(1, 1, wb.style(title));
  s.set_value(1, 18,
              text("ファイル名(L): C:\\data\\a.xlsx / ファイル名(R): C:\\data\\b.xlsx @ Created by "
                   "tabvane v.1.02."));
  s.set_hyperlink_url(1, 18, "https://tabvane.example.org/");
  s.set_style(1, 18, wb.style(hyperlink_format()));
  // "#": the Hyperlink style, then an 18-point regular font in its place.
  s.set_value(3, 1, text("#"));
  s.set_hyperlink_location(3, 1, "'tabvane'!A1");
  CellFormat link = hyperlink_format();
  // Only the font is replaced; whatever else hyperlink_format() sets stays in the style.
  link.font = Font{};
  link.font.size = 18;
  s.set_style(3, 1, wb.style(link));
  s.set_column_width(1, 5);
  const char* headers[] = {"結合文字(L)", "結合文字(R)", "check1",
                           "check2",      "差分有無",    "差分理由"};
  for (std::uint32_t c = 2; c <= 7; ++c) s.set_value(3, c, text(headers[c - 2]));
  s.set_column_width(6, 3);
  s.set_column_width(7, 15);
  // Columns 2, 3 and 8 hold values all the same, so hidden cells with content are covered.
  for (std::uint32_t c : {2u, 3u, 8u, 9u, 10u, 11u, 12u, 13u}) s.set_column_hidden(c, true);
  CellFormat grey_font;
  grey_font.font.color = Color::rgb(grey);
  const StyleId grey_font_id = wb.style(grey_font);
  // Font and fill share one grey, which makes the labels of row 4 unreadable on screen while their
  // text stays in the cells.
  CellFormat grey_both = grey_font;
  grey_both.fill = solid(grey);
  const StyleId grey_both_id = wb.style(grey_both);
  CellFormat grey_fill;
  grey_fill.fill = solid(grey);
  const StyleId grey_fill_id = wb.style(grey_fill);
  CellFormat name_font;
  name_font.font.size = 18;
  name_font.font.bold = true;
  s.set_value(3, 15, text("Sheet1"));
  s.set_value(3, 19, text("Sheet1"));
  s.set_value(3, 23, text("Sheet1 \u21D2 Sheet1"));
  // Asks for the same format three times, and so depends on wb.style accepting repeats.
  for (std::uint32_t c : {15u, 19u, 23u}) s.set_style(3, c, wb.style(name_font));
  // Row 4 is the table's header row. Excel wants each header to be a text that is unique within
  // the table, hence the number in each label.
  for (std::uint32_t c = 1; c <= 25; ++c) {
    s.set_value(4, c, text("label" + std::to_string(c)));
    s.set_style(4, c, grey_font_id);
  }
  // The table covers columns 1 to 25 only; column 26 is a border outside it.
  s.add_table({table, 4, 1, last, 25, style, false, false, true, true});
  s.freeze_panes(5, 14);
  for (std::uint32_t c = 1; c <= 25; ++c) s.set_style(2, c, grey_fill_id);
  s.set_row_height(2, 2);
  // Second styling of row 4. grey_both started as a copy of grey_font, so the grey text is kept
  // when the fill is added.
  for (std::uint32_t c = 1; c <= 25; ++c) s.set_style(4, c, grey_both_id);
  // Starts at row 3 because cell (1, 18) carries the link style, which must stay, and row 2 is
  // grey already. In row 4 it replaces grey_both, so the labels of these three columns lose their
  // grey font.
  for (std::uint32_t c : {14u, 18u, 22u}) {
    for (std::uint32_t r = 3; r <= last; ++r) s.set_style(r, c, grey_fill_id);
    s.set_column_width(c, 5);
  }
  // The loops over rows 2 and 4 stop at column 25, so this one fills column 26 from the top.
  for (std::uint32_t r = 1; r <= last; ++r) s.set_style(r, 26, grey_fill_id);
  s.set_column_width(26, 5);
  Font bold;
  bold.bold = true;
  // S is column 19 and O is column 15, so each block refers to the other. The references have no $
  // and move with the cell: O5 goes with S5, P6 with T6.
  s.add_conditional_format({5, 15, last, 17, "S5", true, solid(change), bold});
  s.add_conditional_format({5, 19, last, 21, "O5", true, solid(change), bold});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.xlsx\n", argv[0]);
    return 2;
  }
  auto wb = new_workbook();
  // These references are used after later add_sheet calls, so adding a sheet must not move the
  // earlier ones. The names matter too: the detail sheets link back to 'tabvane', and the summary
  // builds "sh00" and "sh02" for its links and formulas.
  SheetWriter& summary = wb->add_sheet("tabvane");
  SheetWriter& sh00 = wb->add_sheet("sh00");
  SheetWriter& sh02 = wb->add_sheet("sh02");
  SheetWriter& values = wb->add_sheet("values");

  // Four rows are flagged; three of them have a check1 and all four a check2. The summary row for
  // this sheet should therefore calculate to 4 differences, NG for check1 and OK for check2.
  detail_sheet(*wb, sh00, "t_table1", "s_table2", {"", "x", "", "x", "x", "", "x", ""},
               {"", "ok", "", "ok", "ok", "", "", ""}, {"", "ok", "", "ok", "ok", "", "ok", ""});
  // Without flagged rows the counts are 0 = 0, so both checks calculate to OK.
  detail_sheet(*wb, sh02, "t_table3", "s_table4", {"", ""}, {"", ""}, {"", ""});

  // Summary sheet: fonts, borders with an automatic side, centred labels, links, formulas.
  CellFormat title;
  title.font.size = 22;
  title.font.bold = true;
  summary.set_value(1, 1, text("エクセルシートの比較・差分結果報告書"));
  summary.set_style(1, 1, wb->style(title));
  for (std::uint32_t c : {1u, 2u}) summary.set_column_width(c, 3);
  for (std::uint32_t c : {4u, 5u}) summary.set_column_width(c, 15);
  summary.set_column_width(9, 30);
  CellFormat box;
  box.alignment.horizontal = "center";
  box.alignment.vertical = "center";
  // Goes through pointers so that the assignment changes the sides of `box` itself.
  for (auto* side : {&box.border.left, &box.border.right, &box.border.top, &box.border.bottom}) {
    *side = {"thin", Color::rgb(0x696969)};
  }
  // Has to follow the loop, which would otherwise set the colour again.
  box.border.left.color = Color::none();
  const char* labels[] = {"check1", "check2", "review"};
  for (std::uint32_t c = 10; c <= 12; ++c) {
    summary.set_value(2, c, text(labels[c - 10]));
    summary.set_style(2, c, wb->style(box));
  }
  CellFormat thin;
  for (auto* side :
       {&thin.border.left, &thin.border.right, &thin.border.top, &thin.border.bottom}) {
    *side = {"thin", Color::rgb(0x696969)};
  }
  const StyleId thin_id = wb->style(thin);
  const char* header[] = {"シート名", "L",    "R",      "比較方法", "差分",
                          "差分行数", "備考", "check1", "check2"};
  for (std::uint32_t c = 3; c <= 11; ++c) summary.set_value(21, c, text(header[c - 3]));
  const StyleId link_id = wb->style(hyperlink_format());
  // The next free summary row: 22 and 23 are filled, r ends at 24, and the table therefore ends at
  // r - 1 = 23.
  std::uint32_t r = 22;
  for (const std::string nn : {"00", "02"}) {
    const std::string sh = "sh" + nn;
    const std::string rs = std::to_string(r);
    summary.set_value(r, 3, text(sh));
    // Has a leading "#", unlike the location given in detail_sheet, so both spellings occur in the
    // workbook.
    summary.set_hyperlink_location(r, 3, "#'" + sh + "'!A1");
    summary.set_style(r, 3, link_id);
    summary.set_value(r, 4, text("Sheet1"));
    summary.set_value(r, 5, text("Sheet1"));
    summary.set_value(r, 6, text("1.00 / "));
    // The empty {} stands where the ROW formula of the detail sheets passes its result: no cached
    // value is given here.
    summary.set_formula(r, 7, "=IF(H" + rs + " <> 0, \"あり\", \"なし\")", {});
    summary.set_formula(r, 8, "=COUNTIF('" + sh + "'!F:F, \"x\")", {});
    // Counts rows that are flagged in column F and have a text in column D, by multiplying the two
    // conditions, and compares that with the flagged rows counted in H. The formula for column 11
    // does the same with E.
    summary.set_formula(r, 10,
                        "=IF(SUMPRODUCT(('" + sh + "'!F:F=\"x\")*('" + sh + "'!D:D<>\"\"))=H" + rs +
                            ", \"OK\", \"NG\")",
                        {});
    summary.set_formula(r, 11,
                        "=IF(SUMPRODUCT(('" + sh + "'!F:F=\"x\")*('" + sh + "'!E:E<>\"\"))=H" + rs +
                            ", \"OK\", \"NG\")",
                        {});
    ++r;
  }
  summary.add_table({"t_table5", 21, 3, r - 1, 11, "s_table6", false, false, true, true});
  // Covers the header and every table row, including column 9, which has a header but no values
  // below it.
  for (std::uint32_t rr = 21; rr < r; ++rr) {
    for (std::uint32_t c = 3; c <= 11; ++c) {
      if (rr >= 22 && c == 3) continue;  // keeps the link style
      summary.set_style(rr, c, thin_id);
    }
  }
  summary.set_value(
      36, 2, text("Created by tabvane v.1.02 on 2024/05/01 09:03:07. It took 0:00:5.12 second."));
  summary.set_hyperlink_url(36, 2, "https://tabvane.example.org/?from=result&v=1.02");
  summary.set_style(36, 2, link_id);

  // Values of every kind, and formats copied from a source workbook.
  values.set_value(1, 1, text("=1+1"));  // a text, not a formula
  // This is -(2^53 + 1), which no double can hold; a detour through double would end in 992.
  values.set_value(1, 2, CellValue::of_int(-9'007'199'254'740'993));
  values.set_value(1, 3, CellValue::of_double(0.1));
  values.set_value(1, 4, CellValue::of_bool(true));
  values.set_value(1, 5, CellValue::of_bool(false));
  // An empty text, as opposed to a cell that was never given a value.
  values.set_value(1, 6, text(""));
  // XML readers may drop spaces at the ends of a text unless it is marked xml:space="preserve".
  values.set_value(1, 7, text(" padded \t"));
  // XML 1.0 does not allow the character 1, so xlsx spells it _x0001_. The literal _x0041_ would
  // then be read as "A" unless its first underscore is escaped as well.
  values.set_value(1, 8, text("ctl\x01_x0041_<&>\"'"));
  values.set_value(2, 1, CellValue::of_date(19'844));  // 2024-05-01
  // 32'587 seconds are 09:03:07; the time in the next cell adds half a second.
  values.set_value(2, 2, CellValue::of_datetime(19'844LL * 86'400'000'000LL + 32'587'000'000LL));
  values.set_value(2, 3, CellValue::of_time(32'587'500'000LL));
  values.set_value(2, 4, CellValue::of_duration(3LL * 86'400'000'000LL + 3'600'000'000LL));
  // Excel counts a 29 February 1900 that never existed as serial 60. 1970-01-01 is serial 25569,
  // so day -25'508 gives 61 directly, while day -25'509 gives 60 and needs one less.
  values.set_value(2, 5, CellValue::of_date(-25'509));  // 1900-02-28: serial 59
  values.set_value(2, 6, CellValue::of_date(-25'508));  // 1900-03-01: serial 61
  values.set_value(2, 7, CellValue::of_date(-30'000));  // before 1900: a negative serial
  CellFormat own_date;
  own_date.number_format = "yyyy/m/d";
  // Here the style comes before the value, so the date arrives in a cell that already has its own
  // number format.
  values.set_style(2, 8, wb->style(own_date));
  values.set_value(2, 8, CellValue::of_date(19'844));
  // Longer than the 32'767 characters Excel allows in a cell.
  values.set_value(3, 1, text(std::string(40'000, 'w')));
  CellFormat copied;
  copied.font.name = "Meiryo UI";
  copied.font.size = 10.5;
  copied.font.italic = true;
  copied.font.underline = "double";
  copied.font.color = Color::rgb(0x1F4E79);
  copied.fill.pattern = "darkGrid";
  copied.fill.fg = Color::rgb(0xFFC000);
  copied.fill.bg = Color::auto_color();
  copied.border.bottom = {"double", Color::rgb(0xFF0000)};
  copied.border.diagonal = {"dashed", Color::auto_color()};
  // A diagonal border line shows only when a direction is switched on, so the side above needs
  // this flag.
  copied.border.diagonal_down = true;
  copied.number_format = "#,##0.000;[Red]-#,##0.000";
  copied.alignment.horizontal = "right";
  copied.alignment.vertical = "center";
  copied.alignment.wrap_text = true;
  copied.alignment.indent = 1;
  copied.alignment.text_rotation = 45;
  copied.protection.locked = false;
  copied.protection.hidden = true;
  values.set_value(4, 1, CellValue::of_double(1234.5678));
  values.set_style(4, 1, wb->style(copied));
  CellFormat shrink;
  shrink.alignment.shrink_to_fit = true;
  values.set_value(4, 2, text("shrink"));
  values.set_style(4, 2, wb->style(shrink));
  CellFormat gradient;
  // A gradient takes the place of a pattern in a fill; its two stops lie at the ends, 0 and 1.
  gradient.fill.gradient =
      Gradient{"linear", 90, 0, 0, 0, 0, {{0, Color::rgb(0xFFFFFF)}, {1, Color::rgb(0x4472C4)}}};
  values.set_value(4, 3, text("gradient"));
  values.set_style(4, 3, wb->style(gradient));
  // The same look asked for twice is one style.
  CellFormat again = copied;
  values.set_style(4, 4, wb->style(again));
  values.set_value(4, 4, CellValue::of_int(7));

  wb->set_creator("tabvane");
  wb->save(argv[1]);
  return 0;
}
