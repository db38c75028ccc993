// Cell storage and the worksheet XML of one sheet.
#include "xlsx/write/sheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "xlsx/write/serial.h"

namespace tabvane::xlsx::write_detail {
namespace {

class SheetTest : public ::testing::Test {
 protected:
  std::string xml() {
    sheet.prepare();
    std::string out;
    const SheetBuffer::Pieces pieces(sheet);
    for (std::size_t k = 0; k < pieces.size(); ++k) pieces.write(k, out);
    return out;
  }
  static std::string data_of(const std::string& all) {
    const auto a = all.find("<sheetData>");
    const auto b = all.find("</sheetData>");
    return all.substr(a + 11, b - a - 11);
  }
  std::string sheet_data() { return data_of(xml()); }
  static std::string dimension_of(const std::string& all) {
    const std::string head = "<dimension ref=\"";
    const auto a = all.find(head) + head.size();
    return all.substr(a, all.find('"', a) - a);
  }

  WorkbookTables book;
  SheetBuffer sheet{book, "s", true};
};

TEST_F(SheetTest, RepeatedFormulasKeepTheirOwnTexts) {
  sheet.set_formula(1, 1, "=ROW() - 4", {});
  sheet.set_formula(2, 1, "=ROW() - 4", {});
  sheet.set_formula(3, 1, "=A1&\"<\"", {});
  sheet.set_formula(4, 1, "ROW() - 4", {});  // the same text without its "="
  sheet.set_formula(4, 2, "=ROW() - 4", {});
  sheet.set_formula(2, 1, "=B2", {});  // overwrites a shared one
  EXPECT_EQ(sheet_data(),
            "<row r=\"1\"><c r=\"A1\"><f>ROW() - 4</f></c></row>"
            "<row r=\"2\"><c r=\"A2\"><f>B2</f></c></row>"
            "<row r=\"3\"><c r=\"A3\"><f>A1&amp;\"&lt;\"</f></c></row>"
            "<row r=\"4\"><c r=\"A4\"><f>ROW() - 4</f></c><c r=\"B4\"><f>ROW() - 4</f></c></row>");
}

TEST_F(SheetTest, ValuesOfEachKind) {
  sheet.set_value(1, 1, CellValue::of_text("=1+1"));  // a text, never a formula
  sheet.set_value(1, 2, CellValue::of_int(-42));
  sheet.set_value(1, 3, CellValue::of_double(2.5));
  sheet.set_value(1, 4, CellValue::of_bool(true));
  sheet.set_value(1, 5, CellValue::of_text(""));
  sheet.set_formula(1, 6, "=ROW() - 4", {});
  sheet.set_value(1, 7, CellValue::of_double(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(
      sheet_data(),
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>-42</v></c>"
      "<c r=\"C1\"><v>2.5</v></c><c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"s\"><v>1</v></c>"
      "<c r=\"F1\"><f>ROW() - 4</f></c><c r=\"G1\" t=\"e\"><v>#NUM!</v></c></row>");
  EXPECT_EQ(book.strings.at(0), "=1+1");
  EXPECT_EQ(book.strings.at(1), "");
}

// A formula's cached value goes beside it in <v>, with the type that the
// value needs; a whole number that fits 32 bits is kept in the cell itself,
// any other value apart, so both ways are covered.
TEST_F(SheetTest, FormulasCarryTheirCachedValues) {
  const auto bold = [&] {
    CellFormat f;
    f.font.bold = true;
    return book.styles.add(f);
  }();
  constexpr double inf = std::numeric_limits<double>::infinity();
  sheet.set_formula(1, 1, "=ROW() - 4", CellValue::of_int(-3));
  sheet.set_style(1, 1, bold);
  sheet.set_formula(2, 1, "=ROW() - 4",
                    CellValue::of_int(std::numeric_limits<std::int32_t>::min()));
  sheet.set_formula(3, 1, "=ROW() - 4", CellValue::of_int(std::int64_t{1} << 40));
  sheet.set_formula(4, 1, "=A1/3", CellValue::of_double(0.5));
  sheet.set_formula(5, 1, "=1/0", CellValue::of_double(inf));
  sheet.set_formula(6, 1, "=IF(A1<0, \"a<b\", \"\")", CellValue::of_text("a<b"));
  sheet.set_style(6, 1, bold);
  sheet.set_formula(7, 1, "=A1<0", CellValue::of_bool(true));
  sheet.set_formula(7, 2, "=A1>0", CellValue::of_bool(false));
  sheet.set_formula(8, 1, "=\"\"", CellValue::of_text(""));
  sheet.set_formula(8, 2, "=B1", CellValue::none());
  sheet.set_value(9, 1, CellValue::of_int(5));
  // A date or time is refused, and the cell stays as it was.
  EXPECT_THROW(sheet.set_formula(9, 1, "=TODAY()", CellValue::of_date(1)), WriteError);
  EXPECT_EQ(sheet_data(),
            "<row r=\"1\"><c r=\"A1\" s=\"1\"><f>ROW() - 4</f><v>-3</v></c></row>"
            "<row r=\"2\"><c r=\"A2\"><f>ROW() - 4</f><v>-2147483648</v></c></row>"
            "<row r=\"3\"><c r=\"A3\"><f>ROW() - 4</f><v>1099511627776</v></c></row>"
            "<row r=\"4\"><c r=\"A4\"><f>A1/3</f><v>0.5</v></c></row>"
            "<row r=\"5\"><c r=\"A5\" t=\"e\"><f>1/0</f><v>#NUM!</v></c></row>"
            "<row r=\"6\"><c r=\"A6\" s=\"1\" t=\"str\"><f>IF(A1&lt;0, \"a&lt;b\", \"\")</f>"
            "<v>a&lt;b</v></c></row>"
            "<row r=\"7\"><c r=\"A7\" t=\"b\"><f>A1&lt;0</f><v>1</v></c>"
            "<c r=\"B7\" t=\"b\"><f>A1&gt;0</f><v>0</v></c></row>"
            "<row r=\"8\"><c r=\"A8\" t=\"str\"><f>\"\"</f><v></v></c>"
            "<c r=\"B8\"><f>B1</f></c></row>"
            "<row r=\"9\"><c r=\"A9\"><v>5</v></c></row>");
}

TEST_F(SheetTest, WritesInAnyOrderAndTheLaterCallWins) {
  const auto bold = [&] {
    CellFormat f;
    f.font.bold = true;
    return book.styles.add(f);
  }();
  sheet.set_value(5, 3, CellValue::of_int(3));
  sheet.set_value(5, 1, CellValue::of_int(1));
  sheet.set_value(1, 2, CellValue::of_text("top"));
  sheet.set_value(5, 2, CellValue::of_int(2));
  sheet.set_style(5, 2, bold);                   // a style after the value keeps the value
  sheet.set_value(5, 3, CellValue::of_int(30));  // a second value replaces the first
  sheet.set_style(3, 4, bold);                   // a style alone makes a blank styled cell
  sheet.set_value(5, 1, CellValue::none());      // no value: the cell goes
  const std::string all = xml();
  EXPECT_EQ(data_of(all),
            "<row r=\"1\"><c r=\"B1\" t=\"s\"><v>0</v></c></row>"
            "<row r=\"3\"><c r=\"D3\" s=\"1\"/></row>"
            "<row r=\"5\"><c r=\"B5\" s=\"1\"><v>2</v></c><c r=\"C5\"><v>30</v></c></row>");
  // The used range counts the styled blank cell and not the cell that went.
  EXPECT_EQ(dimension_of(all), "B1:D5");
}

// Random writes in any order against a map of the expected cells: the stored
// rows stay sorted and the later write wins.
TEST_F(SheetTest, RandomOrderMatchesAMap) {
  std::mt19937 rng(7);
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> expected;
  for (int k = 0; k < 5000; ++k) {
    const std::uint32_t row = 1 + rng() % 40, col = 1 + rng() % 90;
    const std::int64_t v = static_cast<std::int64_t>(rng() % 1000);
    sheet.set_value(row, col, CellValue::of_int(v));
    expected[{row, col}] = v;
  }
  std::string want;
  std::uint32_t open_row = 0;
  for (const auto& [at, v] : expected) {
    if (at.first != open_row) {
      if (open_row != 0) want += "</row>";
      want += "<row r=\"" + std::to_string(at.first) + "\">";
      open_row = at.first;
    }
    std::string ref;
    xml::append_cell_ref(ref, at.first, at.second);
    want += "<c r=\"" + ref + "\"><v>" + std::to_string(v) + "</v></c>";
  }
  want += "</row>";
  const std::string all = xml();
  EXPECT_EQ(data_of(all), want);
  std::uint32_t first_col = 99, last_col = 0;
  for (const auto& [at, v] : expected) {
    first_col = std::min(first_col, at.second);
    last_col = std::max(last_col, at.second);
  }
  EXPECT_EQ(dimension_of(all), xml::range_ref(expected.begin()->first.first, first_col,
                                              expected.rbegin()->first.first, last_col));
}

// A large sheet is written in several pieces, each a whole number of rows,
// that together give every row once and in order (the last row, a styled
// run across the sheet, counts by its 16,384 cells).
TEST_F(SheetTest, PiecesCutBetweenRows) {
  std::string want;
  for (std::uint32_t row = 1; row <= 3000; ++row) {
    want += "<row r=\"" + std::to_string(row) + "\">";
    for (std::uint32_t col = 1; col <= 30; ++col) {
      sheet.set_value(row, col, CellValue::of_int(row * 100 + col));
      std::string ref;
      xml::append_cell_ref(ref, row, col);
      want += "<c r=\"" + ref + "\"><v>" + std::to_string(row * 100 + col) + "</v></c>";
    }
    want += "</row>";
  }
  CellFormat bold;
  bold.font.bold = true;
  sheet.set_style_run(3001, 1, 16384, book.styles.add(bold));
  sheet.prepare();
  const SheetBuffer::Pieces pieces(sheet);
  ASSERT_GE(pieces.size(), 5u);
  std::string rows;
  for (std::size_t k = 1; k + 1 < pieces.size(); ++k) {
    std::string piece;
    pieces.write(k, piece);
    ASSERT_TRUE(piece.starts_with("<row r=\"") && piece.ends_with("</row>")) << k;
    rows += piece;
  }
  std::string head, tail;
  pieces.write(0, head);
  pieces.write(pieces.size() - 1, tail);
  EXPECT_TRUE(head.ends_with("<sheetData>"));
  EXPECT_TRUE(tail.starts_with("</sheetData>"));
  ASSERT_TRUE(rows.starts_with(want));
  const std::string last = rows.substr(want.size());
  EXPECT_TRUE(last.starts_with("<row r=\"3001\"><c r=\"A3001\" s=\"")) << last.substr(0, 80);
  EXPECT_EQ(sheet_data(), rows);
}

// Every column's reference, one to three letters, as the grid spells it.
TEST_F(SheetTest, CellReferencesOfEveryColumn) {
  CellFormat bold;
  bold.font.bold = true;
  const StyleId style = book.styles.add(bold);
  sheet.set_style_run(7, 1, 16384, style);
  for (std::uint32_t col = 1; col <= 16384; col += 3)
    sheet.set_value(9, col, CellValue::of_int(col));
  std::string want = "<row r=\"7\">";
  for (std::uint32_t col = 1; col <= 16384; ++col) {
    std::string ref;
    xml::append_cell_ref(ref, 7, col);
    want += "<c r=\"" + ref + "\" s=\"" + std::to_string(style) + "\"/>";
  }
  want += "</row><row r=\"9\">";
  for (std::uint32_t col = 1; col <= 16384; col += 3) {
    std::string ref;
    xml::append_cell_ref(ref, 9, col);
    want += "<c r=\"" + ref + "\"><v>" + std::to_string(col) + "</v></c>";
  }
  want += "</row>";
  EXPECT_EQ(sheet_data(), want);
}

TEST_F(SheetTest, SharedStringsDeduplicated) {
  sheet.set_value(1, 1, CellValue::of_text("x"));
  sheet.set_value(2, 1, CellValue::of_text("x"));
  sheet.set_value(3, 1, CellValue::of_text("y"));
  EXPECT_EQ(book.strings.size(), 2u);
  EXPECT_EQ(sheet.shared_refs(), 3u);
}

// Cells copied within a row equal the cells written there directly: the
// sheets' XML, shared strings and formats are the same. Values of every kind
// with and without a format, a formula, a styled blank, a run cut by the
// copied range, a range ending in a gap; copies right of the row's cells
// and onto columns between them.
TEST(SheetCopyCells, EqualWritingTheCellsAgain) {
  auto build = [](bool copy) {
    WorkbookTables book;
    SheetBuffer sheet{book, "s", true};
    CellFormat bold;
    bold.font.bold = true;
    CellFormat money;
    money.number_format = "#,##0.00";
    const StyleId a = book.styles.add(bold);
    const StyleId b = book.styles.add(money);
    // The source cells at columns first, first + 1, ...
    auto source = [&](std::uint32_t row, std::uint32_t first) {
      sheet.set_value(row, first, CellValue::of_text("x y"));
      sheet.set_style(row, first + 1, a);
      sheet.set_value(row, first + 1, CellValue::of_int(-5));
      sheet.set_value(row, first + 2, CellValue::of_double(0.25));
      sheet.set_value(row, first + 3, CellValue::of_date(19'000));
      sheet.set_style(row, first + 4, b);
      sheet.set_value(row, first + 4, CellValue::of_datetime(19'000LL * 86'400'000'000 + 5));
      sheet.set_formula(row, first + 5, "=A1",
                        row == 1 ? CellValue::of_int(-7) : CellValue::of_text("a<b"));
      sheet.set_style(row, first + 6, b);  // a styled blank
      sheet.set_style_run(row, first + 7, first + 10, a);
      sheet.set_value(row, first + 12, CellValue::of_bool(true));  // after a gap
    };
    for (std::uint32_t row = 1; row <= 3; ++row) source(row, 1);
    sheet.set_value(3, 60, CellValue::of_text("last"));
    if (copy) {
      sheet.copy_cells(1, 1, 13, 21);
      sheet.copy_cells(2, 9, 10, 41);   // inside the run
      sheet.copy_cells(2, 12, 14, 45);  // a gap, a value, an empty column
      sheet.copy_cells(3, 1, 13, 31);   // left of the row's last cell
    } else {
      source(1, 21);
      sheet.set_style_run(2, 41, 42, a);
      sheet.set_value(2, 46, CellValue::of_bool(true));
      source(3, 31);
    }
    sheet.prepare();
    std::string out;
    const SheetBuffer::Pieces pieces(sheet);
    for (std::size_t k = 0; k < pieces.size(); ++k) pieces.write(k, out);
    out += book.styles.xml();
    for (std::uint32_t k = 0; k < book.strings.size(); ++k) out += book.strings.at(k);
    return out;
  };
  const std::string direct = build(false);
  EXPECT_NE(direct.find("<c r=\"AT2\" t=\"b\">"), std::string::npos);
  EXPECT_EQ(build(true), direct);
}

// Texts handed over with their hashes write what set_value writes: the
// same cells, the same string table in the same order, texts over the cell
// limit cut the same way; texts announced ahead, written or not, change nothing.
TEST(SheetHashedText, WritesWhatSetValueWrites) {
  const std::string long_ascii(40'000, 'a');
  std::string long_wide;
  while (long_wide.size() < 3 * 33'000) long_wide += "東";
  const std::vector<std::string> texts = {
      "x", "", "=1+1", "y", "x", long_ascii, long_wide, long_ascii.substr(0, 32'767), "東京", "y"};
  auto build = [&](bool hashed) {
    WorkbookTables book;
    SheetBuffer sheet{book, "s", true};
    for (std::size_t k = 0; k < texts.size(); ++k) {
      const auto row = static_cast<std::uint32_t>(k / 3 + 1);
      const auto col = static_cast<std::uint32_t>(k % 3 + 1);
      if (!hashed) {
        sheet.set_value(row, col, CellValue::of_text(texts[k]));
        continue;
      }
      sheet.expect_text(HashedText("never written"));
      if (k + 1 < texts.size()) sheet.expect_text(HashedText(texts[k + 1]));
      sheet.set_text(row, col, HashedText(texts[k]));
    }
    sheet.prepare();
    std::string out;
    const SheetBuffer::Pieces pieces(sheet);
    for (std::size_t k = 0; k < pieces.size(); ++k) pieces.write(k, out);
    out += "|" + std::to_string(book.strings.size()) + "|";
    for (std::uint32_t k = 0; k < book.strings.size(); ++k) {
      out += book.strings.at(k);
      out += "|";
    }
    return out;
  };
  const std::string direct = build(false);
  EXPECT_NE(direct.find("|" + long_ascii.substr(0, 32'767) + "|"), std::string::npos);
  EXPECT_EQ(build(true), direct);
  // The text a HashedText holds is the text as stored.
  EXPECT_EQ(HashedText(long_ascii).text(), cut_text(long_ascii));
  EXPECT_EQ(HashedText(long_wide).text(), cut_text(long_wide));
  EXPECT_EQ(HashedText().text(), "");
  EXPECT_EQ(HashedText().hash(), HashedText("").hash());
}

TEST(CutText, LimitCountsUtf16Units) {
  const std::string ascii(40'000, 'a');
  EXPECT_EQ(cut_text(ascii).size(), max_cell_chars);
  EXPECT_EQ(cut_text("short"), "short");
  // "⇒" is three bytes and one unit: 32,767 of them fit.
  std::string arrows;
  for (int k = 0; k < 33'000; ++k) arrows += "\xE2\x87\x92";
  EXPECT_EQ(cut_text(arrows).size(), max_cell_chars * 3);
  // An emoji is two units: the cut never splits one.
  std::string emoji = std::string(32'766, 'a') + "\xF0\x9F\x98\x80" + "b";
  EXPECT_EQ(cut_text(emoji), std::string(32'766, 'a'));
  // A byte that is not UTF-8 is written as U+FFFD, one unit.
  const std::string stray(40'000, '\x80');
  EXPECT_EQ(cut_text(stray).size(), max_cell_chars);
  EXPECT_EQ(cut_text(std::string(32'766, 'a') + "\xF0\x9F\x98"), std::string(32'766, 'a') + "\xF0");
}

TEST(Serial, The1900SystemWithItsLeapYearQuirk) {
  struct Case {
    CellValue v;
    std::optional<double> serial;
  };
  constexpr std::int64_t day = 86'400'000'000;
  const Case cases[] = {
      {CellValue::of_date(0), 25569},              // 1970-01-01
      {CellValue::of_date(-25'508), 61},           // 1900-03-01
      {CellValue::of_date(-25'509), 59},           // 1900-02-28
      {CellValue::of_date(-25'567), 1},            // 1900-01-01
      {CellValue::of_date(2'932'896), 2'958'465},  // 9999-12-31
      // Before 1900: the serials a source stores for these dates, read back.
      {CellValue::of_datetime(-25'568 * day + day * 2 / 3), 2.0 / 3.0},  // serial 0.667 under d-mmm
      {CellValue::of_date(-25'569), 0},                                  // 1899-12-30, serial 0
      {CellValue::of_datetime(-25'570 * day + day / 2), -0.5},           // 1899-12-29 12:00
      {CellValue::of_date(-25'570 - 365), -366},                         // 1898-12-29
      {CellValue::of_datetime(19'000 * day + day / 4), 44'569.25},
      {CellValue::of_datetime(-25'509 * day + day / 2), 59.5},
      {CellValue::of_time(day / 2), 0.5},
      {CellValue::of_duration(-day * 3 / 2), -1.5},
      {CellValue::of_duration(day * 50), 50},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serial_number(c.v), c.serial)
        << "kind " << static_cast<int>(c.v.kind) << " value " << c.v.i;
  }
}

TEST_F(SheetTest, DatesBecomeSerialsWithADateFormat) {
  sheet.set_value(1, 1, CellValue::of_date(19'000));
  // Before 1900 a date is still a date: the negative serial it was read from.
  sheet.set_value(1, 2, CellValue::of_date(-30'000));
  const std::string data = sheet_data();
  EXPECT_EQ(data,
            "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44569</v></c><c r=\"B1\" "
            "s=\"1\"><v>-4431</v></c></row>");
  EXPECT_EQ(book.strings.size(), 0u);
  EXPECT_NE(book.styles.xml().find("formatCode=\"yyyy-mm-dd\""), std::string::npos);
}

TEST_F(SheetTest, ColumnsRowsPanesAndLinks) {
  sheet.set_column_width(1, 5);
  sheet.set_column_hidden(2, true);
  sheet.set_column_hidden(3, true);
  sheet.set_column_width(6, 3);
  sheet.set_column_width(7, 3);
  sheet.set_row_height(2, 2);
  sheet.freeze_panes(5, 14);
  sheet.set_value(1, 1, CellValue::of_text("a"));
  sheet.set_hyperlink_url(1, 1, "https://example.org/?a=1&b=2");
  sheet.set_hyperlink_location(3, 1, "#'tabvane'!A1");
  const std::string all = xml();
  EXPECT_NE(all.find("<dimension ref=\"A1\"/>"), std::string::npos) << all;
  EXPECT_NE(
      all.find("<sheetView tabSelected=\"1\" workbookViewId=\"0\"><pane xSplit=\"13\" ySplit=\"4\" "
               "topLeftCell=\"N5\" activePane=\"bottomRight\" state=\"frozen\"/>"),
      std::string::npos)
      << all;
  EXPECT_NE(all.find("<cols><col min=\"1\" max=\"1\" width=\"5\" customWidth=\"1\"/>"
                     "<col min=\"2\" max=\"3\" width=\"9.140625\" hidden=\"1\"/><col min=\"6\" "
                     "max=\"7\" width=\"3\" customWidth=\"1\"/></cols>"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("<row r=\"2\" ht=\"2\" customHeight=\"1\"/>"), std::string::npos) << all;
  EXPECT_NE(all.find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/><hyperlink ref=\"A3\" "
                     "location=\"'tabvane'!A1\" display=\"'tabvane'!A1\"/></hyperlinks>"),
            std::string::npos)
      << all;
  ASSERT_EQ(sheet.external_links().size(), 1u);
  EXPECT_EQ(sheet.external_links()[0]->target, "https://example.org/?a=1&b=2");
}

TEST_F(SheetTest, TableHeadersBecomeUniqueTexts) {
  sheet.set_value(4, 1, CellValue::of_text("label"));
  sheet.set_value(4, 2, CellValue::of_text("LABEL"));
  sheet.set_value(4, 3, CellValue::of_int(7));
  sheet.set_value(5, 1, CellValue::of_int(1));
  sheet.add_table({"t_table1", 4, 1, 5, 4, "s_table2", false, false, true, true});
  sheet.prepare();
  const std::vector<std::string> names{"label", "LABEL2", "7", "Column4"};
  EXPECT_EQ(sheet.table_columns(0), names);
  const std::string data = sheet_data();
  EXPECT_NE(data.find("<c r=\"C4\" t=\"s\">"), std::string::npos) << data;
  EXPECT_NE(data.find("<c r=\"D4\" t=\"s\">"), std::string::npos) << data;
}

TEST_F(SheetTest, TablesThatCannotBeWritten) {
  // Without a data row no table is written.
  sheet.add_table({"t_empty", 21, 3, 21, 11, "s", false, false, true, true});
  EXPECT_TRUE(sheet.tables().empty());
  sheet.add_table({"t_table1", 1, 1, 3, 3, "s", false, false, true, true});
  SheetBuffer other(book, "o", false);
  EXPECT_THROW(other.add_table({"T_TABLE1", 1, 1, 3, 3, "s", false, false, true, true}),
               WriteError);
  EXPECT_THROW(sheet.add_table({"t_overlap", 3, 3, 5, 5, "s", false, false, true, true}),
               WriteError);
  for (const char* bad : {"", "A1", "r1c1", "R", "has space", "1st", "XFD1048576"}) {
    EXPECT_FALSE(valid_table_name(bad)) << bad;
  }
  for (const char* good : {"t_table1", "_x", "Table.2", "\\t", "ABCD1", "表1"}) {
    EXPECT_TRUE(valid_table_name(good)) << good;
  }
}

TEST_F(SheetTest, OutOfRangeCallsAreErrors) {
  EXPECT_THROW(sheet.set_value(0, 1, CellValue::of_int(1)), WriteError);
  EXPECT_THROW(sheet.set_value(1, 16'385, CellValue::of_int(1)), WriteError);
  EXPECT_THROW(sheet.set_value(1'048'577, 1, CellValue::of_int(1)), WriteError);
  EXPECT_THROW(sheet.set_style(1, 1, 999), WriteError);
  EXPECT_THROW(sheet.set_column_width(1, -1), WriteError);
  EXPECT_NO_THROW(sheet.set_value(1'048'576, 16'384, CellValue::of_int(1)));
}

TEST_F(SheetTest, ConditionalFormat) {
  ConditionalFormatSpec cf{
      5, 15, 20, 17, "=S5", true, {"solid", Color::rgb(0xB09EB9), Color::rgb(0xB09EB9), {}}, {}};
  cf.font.bold = true;
  sheet.add_conditional_format(cf);
  cf.formula = "O5";
  cf.first_col = 19;
  cf.last_col = 21;
  sheet.add_conditional_format(cf);
  // No detail rows: a range from row 5 to row 4 gets no format.
  sheet.add_conditional_format({5, 15, 4, 17, "S5", true, {}, {}});
  const std::string all = xml();
  EXPECT_EQ(all.find("<conditionalFormatting", all.find("S5:U20")), std::string::npos);
  EXPECT_NE(
      all.find("<conditionalFormatting sqref=\"O5:Q20\"><cfRule type=\"cellIs\" dxfId=\"0\" "
               "priority=\"1\" "
               "stopIfTrue=\"1\" "
               "operator=\"notEqual\"><formula>S5</formula></cfRule></conditionalFormatting>"
               "<conditionalFormatting sqref=\"S5:U20\"><cfRule type=\"cellIs\" dxfId=\"0\" "
               "priority=\"2\" "
               "stopIfTrue=\"1\" "
               "operator=\"notEqual\"><formula>O5</formula></cfRule></conditionalFormatting>"),
      std::string::npos)
      << all;
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx::write_detail {
namespace {

TEST(RemoveLastSheet, DropsTheSheetAndFreesItsTitleAndTableNames) {
  auto wb = new_workbook();
  wb->add_sheet("summary");
  SheetWriter& failed = wb->add_sheet("sh00");
  TableSpec table;
  table.display_name = "t_table1";
  table.first_row = 1;
  table.first_col = 1;
  table.last_row = 2;
  table.last_col = 1;
  failed.add_table(table);
  wb->remove_last_sheet();
  SheetWriter& again = wb->add_sheet("sh00");
  EXPECT_NO_THROW(again.add_table(table));
  EXPECT_THROW(wb->add_sheet("sh00"), WriteError);
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx::write_detail {
namespace {

// The sheet data after `writes` (given two styles), with style runs kept as
// runs or set cell by cell.
using Writes = std::function<void(SheetBuffer&, StyleId, StyleId, bool)>;
std::string data_after(const Writes& writes, bool runs) {
  WorkbookTables book;
  SheetBuffer sheet(book, "s", true);
  CellFormat bold;
  bold.font.bold = true;
  CellFormat italic;
  italic.font.italic = true;
  const StyleId a = book.styles.add(bold);
  const StyleId b = book.styles.add(italic);
  writes(sheet, a, b, runs);
  sheet.prepare();
  std::string out;
  const SheetBuffer::Pieces pieces(sheet);
  for (std::size_t k = 0; k < pieces.size(); ++k) pieces.write(k, out);
  const auto start = out.find("<sheetData>");
  return out.substr(start, out.find("</sheetData>") - start);
}

TEST(StyleRuns, WriteTheSameCellsAsOneStyleEach) {
  // Later writes land inside, at the ends of and around the runs.
  const Writes writes = [](SheetBuffer& s, StyleId a, StyleId b, bool runs) {
    auto run = [&](std::uint32_t row, std::uint32_t first, std::uint32_t last, StyleId style) {
      if (runs) {
        s.set_style_run(row, first, last, style);
      } else {
        s.SheetWriter::set_style_run(row, first, last, style);
      }
    };
    s.set_value(1, 1, CellValue::of_int(1));
    run(1, 3, 9, a);
    s.set_value(1, 12, CellValue::of_text("t"));
    run(1, 13, 14, b);
    s.set_value(1, 5, CellValue::of_int(5));       // inside
    s.set_style(1, 3, b);                          // its first cell
    s.set_value(1, 9, CellValue::of_text("end"));  // its last cell
    s.set_value(1, 7, CellValue::none());          // a cell without value stays styled
    run(2, 2, 4, a);
    run(2, 1, 3, b);  // over a run: cell by cell
    s.set_value(2, 4, CellValue::of_bool(true));
    run(3, 16000, 16384, a);
    s.set_style(3, 16384, b);
  };
  const std::string by_run = data_after(writes, true);
  EXPECT_EQ(by_run, data_after(writes, false));
  EXPECT_NE(by_run.find("<c r=\"D1\" s=\"1\"/>"), std::string::npos) << by_run.substr(0, 400);
  EXPECT_NE(by_run.find("<c r=\"XFC3\" s=\"1\"/><c r=\"XFD3\" s=\"2\"/>"), std::string::npos);
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx::write_detail {
namespace {

std::string whole_xml(SheetBuffer& sheet) {
  sheet.prepare();
  std::string out;
  const SheetBuffer::Pieces pieces(sheet);
  for (std::size_t k = 0; k < pieces.size(); ++k) pieces.write(k, out);
  return out;
}

TEST(SheetPrint, PageSetupElementsInTheirPlaces) {
  WorkbookTables book;
  SheetBuffer plain{book, "plain", true};
  plain.set_value(1, 1, CellValue::of_int(1));
  const std::string before = whole_xml(plain);
  EXPECT_EQ(before.find("<sheetPr>"), std::string::npos);
  EXPECT_NE(before.find("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                        "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>"),
            std::string::npos)
      << before;
  EXPECT_TRUE(plain.print_names().empty());

  SheetBuffer sheet{book, "s", false};
  sheet.set_value(1, 1, CellValue::of_int(1));
  sheet.set_hyperlink_location(1, 1, "'plain'!A1");
  PageSetup page;
  page.landscape = true;
  page.paper_size = 9;
  page.fit = true;
  page.fit_width = 1;
  page.fit_height = 0;
  page.over_then_down = true;
  page.centre_horizontally = true;
  page.margin_left = page.margin_right = 0.4;
  page.header = "&L&A";
  page.footer = "&C&P / &N";
  sheet.set_page_setup(page);
  const std::string all = whole_xml(sheet);
  EXPECT_NE(all.find("2006/relationships\"><sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
                     "<dimension "),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("</hyperlinks><printOptions horizontalCentered=\"1\"/>"
                     "<pageMargins left=\"0.4\" right=\"0.4\" top=\"0.75\" bottom=\"0.75\" "
                     "header=\"0.3\" footer=\"0.3\"/>"
                     "<pageSetup paperSize=\"9\" fitToWidth=\"1\" fitToHeight=\"0\" "
                     "pageOrder=\"overThenDown\" orientation=\"landscape\"/>"
                     "<headerFooter><oddHeader>&amp;L&amp;A</oddHeader>"
                     "<oddFooter>&amp;C&amp;P / &amp;N</oddFooter></headerFooter></worksheet>"),
            std::string::npos)
      << all;

  page = PageSetup{};
  page.scale = 75;
  sheet.set_page_setup(page);  // the later call wins
  const std::string scaled = whole_xml(sheet);
  EXPECT_EQ(scaled.find("<sheetPr>"), std::string::npos);
  EXPECT_NE(scaled.find("<pageSetup scale=\"75\" orientation=\"portrait\"/></worksheet>"),
            std::string::npos)
      << scaled;

  const std::function<void(PageSetup&)> bad_setups[] = {
      [](PageSetup& p) { p.scale = 9; },
      [](PageSetup& p) { p.margin_top = -1; },
      [](PageSetup& p) {
        p.area_first_row = 5;
        p.area_last_row = 4;
      },
      [](PageSetup& p) {
        p.title_first_row = 3;
        p.title_last_row = 2;
      },
  };
  for (const auto& bad : bad_setups) {
    PageSetup p;
    bad(p);
    EXPECT_THROW(sheet.set_page_setup(p), WriteError);
  }
}

// The print area and titles as defined names: an open end of the area
// follows the sheet to its last written row and column when it is saved.
TEST(SheetPrint, NamesFollowTheSheet) {
  WorkbookTables book;
  SheetBuffer sheet{book, "it's", true};
  PageSetup page;
  page.area_first_row = 1;
  page.area_first_col = 28;  // AB
  page.area_last_row = 0;
  page.area_last_col = 0;
  page.title_first_row = 1;
  page.title_last_row = 4;
  page.title_first_col = 1;
  page.title_last_col = 7;
  sheet.set_page_setup(page);
  sheet.set_value(3, 30, CellValue::of_int(1));
  using Names = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sheet.print_names(), (Names{{"_xlnm.Print_Area", "'it''s'!$AB$1:$AD$3"},
                                        {"_xlnm.Print_Titles", "'it''s'!$A:$G,'it''s'!$1:$4"}}));
  sheet.set_value(40, 2, CellValue::of_text("written after the page setup"));
  sheet.set_style(41, 31, 0);  // no value, no format: not written
  EXPECT_EQ(sheet.print_names()[0].second, "'it''s'!$AB$1:$AD$40");

  page.area_last_row = 9;
  page.area_last_col = 52;  // AZ
  page.title_first_col = 0;
  sheet.set_page_setup(page);
  EXPECT_EQ(sheet.print_names(), (Names{{"_xlnm.Print_Area", "'it''s'!$AB$1:$AZ$9"},
                                        {"_xlnm.Print_Titles", "'it''s'!$1:$4"}}));
}

// Fitted one page across unless the printed columns would come out smaller
// than the minimum scale: A4 landscape between margins of 0.4 inches holds
// 784 points, 149 columns of width 1 at full size, 298 at half size.
TEST(SheetPrint, FitsOnePageAcrossDownToTheMinimumScale) {
  struct Case {
    const char* what;
    std::uint32_t columns;  // of the print area, from column 8
    double width;
    std::uint32_t hidden;       // of them, from the first
    std::uint32_t title_width;  // the width of each of the title columns A to G
    bool fits;
  };
  const Case cases[] = {
      {"narrow", 20, 10, 0, 0, true},
      {"just fits at half size", 29, 10, 0, 0, true},
      {"too wide", 31, 10, 0, 0, false},
      {"hidden columns take no room", 31, 10, 5, 0, true},
      {"title columns count", 25, 10, 0, 10, false},
      {"default widths", 32, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    WorkbookTables book;
    SheetBuffer sheet{book, "s", true};
    for (std::uint32_t k = 0; k < c.columns; ++k) {
      if (c.width > 0) sheet.set_column_width(8 + k, c.width);
      if (k < c.hidden) sheet.set_column_hidden(8 + k, true);
      sheet.set_value(2, 8 + k, CellValue::of_int(k));
    }
    for (std::uint32_t col = 1; col <= 7; ++col) {
      if (c.title_width > 0)
        sheet.set_column_width(col, c.title_width);
      else
        sheet.set_column_hidden(col, true);
    }
    PageSetup page;
    page.landscape = true;
    page.paper_size = 9;
    page.margin_left = page.margin_right = 0.4;
    page.fit = true;
    page.fit_width = 1;
    page.fit_height = 0;
    page.min_fit_scale = 50;
    page.area_first_row = 1;
    page.area_first_col = 8;
    page.title_first_col = 1;
    page.title_last_col = 7;
    sheet.set_page_setup(page);
    const std::string all = whole_xml(sheet);
    EXPECT_EQ(all.find("<pageSetUpPr fitToPage=\"1\"/>") != std::string::npos, c.fits) << c.what;
    EXPECT_NE(
        all.find(c.fits ? "<pageSetup paperSize=\"9\" fitToWidth=\"1\" fitToHeight=\"0\" "
                          "orientation=\"landscape\"/>"
                        : "<pageSetup paperSize=\"9\" scale=\"50\" orientation=\"landscape\"/>"),
        std::string::npos)
        << c.what << ": " << all.substr(all.find("<pageSetup "));
  }
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx::write_detail {
namespace {

// Rich texts: distinct strings of runs, cut with their text at the cell
// limit, written as <r> runs with their formats.
class RichTextTest : public SheetTest {
 protected:
  std::string strings_xml() {
    std::string out;
    book.strings.write_items(out, 0, book.strings.size());
    return out;
  }
  static Font struck_font() {
    Font f;
    f.bold = true;
    f.strike = true;
    f.color = Color::rgb(0x8B0000);
    return f;
  }
  static Font underlined_font() {
    Font f;
    f.bold = true;
    f.underline = "single";
    f.color = Color::rgb(0x00008B);
    return f;
  }
  RunFontId struck = book.strings.run_font(struck_font());
  RunFontId underlined = book.strings.run_font(underlined_font());
};

TEST_F(RichTextTest, RunsWithTheirFormats) {
  const std::vector<TextRun> runs{{2, 0}, {1, struck}, {2, 0}, {1, underlined}};
  sheet.set_rich_text(1, 1, "abc ax", runs);
  sheet.set_rich_text(2, 1, "abc ax", runs);            // the same rich text: one string
  sheet.set_value(3, 1, CellValue::of_text("abc ax"));  // the plain text: another
  EXPECT_EQ(book.strings.size(), 2u);
  EXPECT_EQ(book.strings.at(0), "abc ax");
  EXPECT_EQ(book.strings.at(1), "abc ax");
  EXPECT_EQ(sheet.shared_refs(), 3u);
  EXPECT_EQ(strings_xml(),
            "<si><r><t>ab</t></r>"
            "<r><rPr><b/><strike/><color rgb=\"FF8B0000\"/></rPr><t>c</t></r>"
            "<r><t xml:space=\"preserve\"> a</t></r>"
            "<r><rPr><b/><color rgb=\"FF00008B\"/><u/></rPr><t>x</t></r></si>"
            "<si><t>abc ax</t></si>");
  EXPECT_EQ(book.strings.run_font(Font{}), 3u);
  EXPECT_EQ(book.strings.run_fonts(), 3u);
}

// A literal "_xHHHH_" split by a run boundary reads back as written, whether
// a reader decodes each run or the joined text.
TEST_F(RichTextTest, EscapeLikeTextAcrossRuns) {
  sheet.set_rich_text(1, 1, "_x0041_<", std::vector<TextRun>{{3, struck}, {5, 0}});
  EXPECT_EQ(strings_xml(),
            "<si><r><rPr><b/><strike/><color rgb=\"FF8B0000\"/></rPr><t>_x005F_x0</t></r>"
            "<r><t>041_&lt;</t></r></si>");
}

// Only runs of the cell's own font: a plain text, the same string as one
// written plain.
TEST_F(RichTextTest, RunsWithoutFormatsArePlain) {
  sheet.set_value(1, 1, CellValue::of_text("abc"));
  sheet.set_rich_text(2, 1, "abc", std::vector<TextRun>{{1, 0}, {2, 0}});
  EXPECT_EQ(book.strings.size(), 1u);
  EXPECT_EQ(strings_xml(), "<si><t>abc</t></si>");
}

// At the cell limit (in UTF-16 units): the runs past the cut go, the run at
// it is shortened, and a character of two units that does not fit whole is
// left out whole.
TEST_F(RichTextTest, CutAtTheCellLimit) {
  const std::string head(max_cell_chars - 6, 'a');
  const std::string text = head + "xyz" + "aaa" + "\U0001F600" + "b";  // 32,769 units
  const auto h = static_cast<std::uint32_t>(head.size());
  struct Case {
    const char* what;
    std::vector<TextRun> runs;
    std::string want;  // the runs after the head
  };
  const std::vector<Case> cases = {
      {"runs past the cut dropped",
       {{h, 0}, {3, struck}, {3, 0}, {4, underlined}, {1, underlined}},
       "<r><rPr><b/><strike/><color rgb=\"FF8B0000\"/></rPr><t>xyz</t></r><r><t>aaa</t></r>"},
      {"run across the cut shortened",
       {{h, 0}, {3, struck}, {8, underlined}},
       "<r><rPr><b/><strike/><color rgb=\"FF8B0000\"/></rPr><t>xyz</t></r>"
       "<r><rPr><b/><color rgb=\"FF00008B\"/><u/></rPr><t>aaa</t></r>"},
      {"neighbours of one font joined",
       {{h - 1, 0}, {1, 0}, {2, struck}, {1, struck}, {3, 0}, {5, 0}},
       "<r><rPr><b/><strike/><color rgb=\"FF8B0000\"/></rPr><t>xyz</t></r><r><t>aaa</t></r>"},
  };
  for (const Case& c : cases) {
    // Each case in a workbook of its own, with the same run fonts.
    WorkbookTables tables;
    tables.strings.run_font(struck_font());
    tables.strings.run_font(underlined_font());
    SheetBuffer s{tables, "t", false};
    s.set_rich_text(1, 1, text, c.runs);
    ASSERT_EQ(tables.strings.size(), 1u) << c.what;
    EXPECT_EQ(tables.strings.at(0), head + "xyzaaa") << c.what;
    std::string xml;
    tables.strings.write_items(xml, 0, 1);
    const std::string head_run = "<si><r><t>" + head + "</t></r>";
    ASSERT_TRUE(xml.starts_with(head_run)) << c.what;
    EXPECT_EQ(xml.substr(head_run.size()), c.want + "</si>") << c.what;
  }
  // Nothing of a format left after the cut: the plain text, cut.
  const std::size_t before = book.strings.size();
  sheet.set_rich_text(1, 1, std::string(max_cell_chars, 'a') + "b",
                      std::vector<TextRun>{{max_cell_chars, 0}, {1, struck}});
  sheet.set_value(2, 1, CellValue::of_text(std::string(max_cell_chars, 'a')));
  EXPECT_EQ(book.strings.size(), before + 1);
  EXPECT_EQ(book.strings.at(static_cast<std::uint32_t>(before)), std::string(max_cell_chars, 'a'));
}

TEST_F(RichTextTest, RunsThatDoNotFitTheTextAreRefused) {
  EXPECT_THROW(sheet.set_rich_text(1, 1, "abc", std::vector<TextRun>{{2, struck}}), WriteError);
  EXPECT_THROW(sheet.set_rich_text(1, 1, "abc", std::vector<TextRun>{{2, struck}, {2, 0}}),
               WriteError);
  // "é" is two bytes: a run may not end between them.
  EXPECT_THROW(sheet.set_rich_text(1, 1, "\xC3\xA9x", std::vector<TextRun>{{1, struck}, {2, 0}}),
               WriteError);
  EXPECT_THROW(sheet.set_rich_text(1, 1, "ab", std::vector<TextRun>{{1, 99}, {1, 0}}), WriteError);
  EXPECT_NO_THROW(
      sheet.set_rich_text(1, 1, "\xC3\xA9x", std::vector<TextRun>{{2, struck}, {1, 0}}));
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
