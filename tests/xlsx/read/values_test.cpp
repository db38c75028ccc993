// Cell values and used sizes as the reader loads them from sheet XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <random>

#include "support/civil_date.h"
#include "support/sheet_grid.h"
#include "xlsx/read/number_format.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using test::sheet_xml;
using test::sst_xml;
using test::styles_xml;
using test::workbook_parts;

// The temporary folder is deleted as this function returns, after the result has been built. The
// tests therefore read sheets once the package is gone from its path, and the returned workbook
// must not need to open it there again.
std::unique_ptr<Workbook> load(const test::Parts& parts) {
  test::TempDir dir;
  return load_workbook(dir.write(parts));
}

// Gives the day number that a Date cell is expected to hold in `i`. A DateTime holds this number
// times `us_per_day` plus the microseconds since midnight, and a Time holds those microseconds
// alone.
std::int64_t days(int y, unsigned m, unsigned d) { return days_from_civil(y, m, d); }
constexpr std::int64_t us_per_day = 86'400'000'000;

TEST(ReaderValues, EveryCellTypeGivesItsKindOfValue) {
  // Cells point into this list by position, counted from 0. The second item joins its runs and
  // leaves out the phonetic text. In the third, _x000D_ becomes a carriage return, while _x005F_
  // becomes an underscore that must not start a new escape, so "_x0041_" stays as text. In the
  // fourth, the escaped surrogate pair must combine into one character, giving the same four UTF-8
  // bytes as the character reference before it.
  const auto sst = sst_xml(
      "<si><t>plain</t></si>"
      "<si><r><t>rich </t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">runs </t></r><rPh "
      "sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>"
      "<si><t>line_x000D_break_x005F_x0041_</t></si>"
      "<si><t>&#x1F600;_xD83D__xDE00_</t></si>");
  // G1 and G2 differ on purpose: a string formula with an empty cached value is an empty Text,
  // while a formula without any cached value is None. C2 and D2 are whole numbers, but the decimal
  // point or exponent in their written form makes them Double.
  const auto sheet = sheet_xml(
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c>"
      "<c r=\"E1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
      "<c r=\"F1\" t=\"str\"><f>A1&amp;\"\"</f><v>formula text</v></c>"
      "<c r=\"G1\" t=\"str\"><f>\"\"</f><v></v></c>"
      "<c r=\"H1\" t=\"b\"><v>1</v></c>"
      "<c r=\"I1\" t=\"b\"><v>0</v></c>"
      "<c r=\"J1\" t=\"e\"><v>#N/A</v></c>"
      "</row>"
      "<row r=\"2\">"
      "<c r=\"A2\"><v>42</v></c>"
      "<c r=\"B2\"><v>-7</v></c>"
      "<c r=\"C2\"><v>1.0</v></c>"
      "<c r=\"D2\"><v>1E3</v></c>"
      "<c r=\"E2\"><v>0.30000000000000004</v></c>"
      "<c r=\"F2\"><v>99999999999999999999</v></c>"
      "<c r=\"G2\"><f>1+1</f></c>"
      "<c r=\"H2\" t=\"d\"><v>2024-01-02T03:04:05.120</v></c>"
      "<c r=\"I2\" t=\"d\"><v>2024-01-02</v></c>"
      "<c r=\"J2\" t=\"d\"><v>13:14:15</v></c>"
      "</row>");
  auto wb = load(workbook_parts(sheet, "", sst));
  const Sheet& s = wb->sheet(0);
  // `kind` decides which number is compared: `d` for Double, `i` for the other kinds. A Bool is
  // held in `i` as 1 or 0.
  struct Case {
    int row, col;
    ValueKind kind;
    std::string text;
    std::int64_t i;
    double d;
  };
  // Keep these sorted by row and then column, with an entry for each cell of the sheet: the walks
  // below step through the array in parallel with the cells. As an example of the time values,
  // 13:14:15 is (13 * 60 + 14) * 60 + 15 = 47,655 seconds, so `i` is 47,655,000,000.
  const Case cases[] = {
      {1, 1, ValueKind::Text, "plain", 0, 0},
      {1, 2, ValueKind::Text, "rich runs ", 0, 0},
      {1, 3, ValueKind::Text, "line\rbreak_x0041_", 0, 0},
      {1, 4, ValueKind::Text, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 0, 0},
      {1, 5, ValueKind::Text, "inline", 0, 0},
      {1, 6, ValueKind::Text, "formula text", 0, 0},
      {1, 7, ValueKind::Text, "", 0, 0},
      {1, 8, ValueKind::Bool, "", 1, 0},
      {1, 9, ValueKind::Bool, "", 0, 0},
      {1, 10, ValueKind::Text, "#N/A", 0, 0},
      {2, 1, ValueKind::Integer, "", 42, 0},
      {2, 2, ValueKind::Integer, "", -7, 0},
      {2, 3, ValueKind::Double, "", 0, 1.0},
      {2, 4, ValueKind::Double, "", 0, 1000.0},
      {2, 5, ValueKind::Double, "", 0, 0.30000000000000004},
      {2, 6, ValueKind::Double, "", 0, 1e20},
      {2, 7, ValueKind::None, "", 0, 0},
      {2, 8, ValueKind::DateTime, "",
       days(2024, 1, 2) * us_per_day + ((3 * 60 + 4) * 60 + 5) * 1'000'000LL + 120'000, 0},
      {2, 9, ValueKind::Date, "", days(2024, 1, 2), 0},
      {2, 10, ValueKind::Time, "", ((13 * 60 + 14) * 60 + 15) * 1'000'000LL, 0},
  };
  // The text is compared for all kinds, so a number or date must come with an empty text, and a
  // Text or None must leave `i` at 0.
  const auto expect_case = [](const Case& c, const CellValue& v) {
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
    // Compared exactly, without a tolerance: 0.30000000000000004 must come back as that very
    // double and not as its neighbour 0.3.
    if (c.kind == ValueKind::Double) {
      EXPECT_EQ(v.d, c.d);
    } else {
      EXPECT_EQ(v.i, c.i);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    expect_case(c, s.value(c.row, c.col));
  }
  // The walk with values meets the same cells in order, each with its value.
  std::size_t k = 0;
  // G2, which has a formula but no value, is part of the walk too and arrives with kind None.
  s.visit_values([&](std::int64_t r, std::int32_t col, const CellValue& v) {
    // Keeps `cases` from being indexed past its end if the walk yields too many cells. A failure
    // here leaves just the lambda, so the walk itself goes on.
    ASSERT_LT(k, std::size(cases));
    const Case& c = cases[k++];
    SCOPED_TRACE("walked row " + std::to_string(r) + " col " + std::to_string(col));
    EXPECT_EQ(r, c.row);
    EXPECT_EQ(col, c.col);
    expect_case(c, v);
  });
  // Catches a walk that stops early, which the checks inside the callback cannot notice.
  EXPECT_EQ(k, std::size(cases));
  // So does the walk of each row, with the cells' xf indexes (none here).
  k = 0;
  // Rows 0 and 3 lie outside the sheet's rows and must yield no cells. `k` runs on across the
  // rows, so a stray callback would also put the later comparisons out of step.
  for (const std::int64_t r : {0, 1, 2, 3}) {
    s.visit_row(r, [&](std::int32_t col, const CellValue& v, std::uint32_t style) {
      ASSERT_LT(k, std::size(cases));
      const Case& c = cases[k++];
      SCOPED_TRACE("row walk " + std::to_string(r) + " col " + std::to_string(col));
      EXPECT_EQ(r, c.row);
      EXPECT_EQ(col, c.col);
      EXPECT_EQ(style, 0u);
      expect_case(c, v);
    });
  }
  EXPECT_EQ(k, std::size(cases));
}

TEST(ReaderValues, UsedSizeCountsCellsWithAValueOrAStyleAndIgnoresDimension) {
  // Two xf entries are needed so that s="1" names a style other than the default. s="0" is the
  // default entry and counts the same as having no style.
  const auto styles = styles_xml("<cellXfs count=\"2\"><xf/><xf/></cellXfs>");
  struct Case {
    std::string rows;
    std::int64_t max_row;
    std::int32_t max_col;
  };
  // In the last case the cells without references become A1 and B1, and the one after C2 becomes
  // D2, which gives 2 rows and 4 columns.
  const Case cases[] = {
      {"", 0, 0},
      {"<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>", 3, 2},
      // A cell with neither value, formula nor style does not count.
      {"<row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"F9\"/><c r=\"G9\" s=\"0\"/><c "
       "r=\"H9\"><v></v></c></row>",
       3, 2},
      // A formula counts without a cached value: a row of such formulas is not lost.
      {"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><f>A1</f><v></v></c>"
       "<c r=\"C2\"><f>A1</f></c></row>",
       2, 3},
      // A styled empty cell counts.
      {"<row r=\"3\"><c r=\"B3\"><v>1</v></c></row><row r=\"9\"><c r=\"F9\" s=\"1\"/></row>", 9, 6},
      // Rows and cells without references follow the previous ones.
      {"<row><c><v>1</v></c><c><v>2</v></c></row><row><c "
       "r=\"C2\"><v>3</v></c><c><v>4</v></c></row>",
       2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    // The dimension claims 100 rows and 26 columns, which matches none of the cases, so a reader
    // that took its size from there would fail them all.
    auto wb = load(workbook_parts(sheet_xml(c.rows, "<dimension ref=\"A1:Z100\"/>"), styles));
    EXPECT_EQ(wb->sheet(0).used_size().rows, c.max_row);
    EXPECT_EQ(wb->sheet(0).used_size().cols, c.max_col);
  }
}

TEST(ReaderValues, CellsOutOfOrderAreFoundAndARepeatedCellKeepsTheLastValue) {
  // Order is broken in two ways: C5 comes before A5 within a row element, and row 5 returns after
  // row 2. The second C5 must replace 53 with 99.
  const auto sheet = sheet_xml(
      "<row r=\"5\"><c r=\"C5\"><v>53</v></c><c r=\"A5\"><v>51</v></c></row>"
      "<row r=\"2\"><c r=\"B2\"><v>22</v></c></row>"
      "<row r=\"5\"><c r=\"C5\"><v>99</v></c></row>");
  auto wb = load(workbook_parts(sheet));
  const Sheet& s = wb->sheet(0);
  EXPECT_EQ(s.value(5, 1).i, 51);
  EXPECT_EQ(s.value(2, 2).i, 22);
  EXPECT_EQ(s.value(5, 3).i, 99);
  // B5 lies inside the used size, between two filled cells, yet was never given.
  EXPECT_TRUE(s.value(5, 2).empty());
  EXPECT_TRUE(s.value(6, 1).empty());  // outside the used size
  // Rows and columns count from 1, so position 0, 0 is no cell; asking for it gives an empty value
  // and not an error.
  EXPECT_TRUE(s.value(0, 0).empty());
  std::vector<std::pair<std::int64_t, std::int32_t>> visited;
  s.visit_cells([&](std::int64_t r, std::int32_t c) { visited.emplace_back(r, c); });
  // The walk goes by row and then column whatever the order in the XML, and yields the repeated C5
  // once. The extra parentheses keep the macro from splitting its arguments at the commas inside
  // the braces.
  EXPECT_EQ(visited, (std::vector<std::pair<std::int64_t, std::int32_t>>{{2, 2}, {5, 1}, {5, 3}}));
}

// Enough cells to span several storage blocks, in order and then with one row
// that comes late, so that the row index is rebuilt from positions.
TEST(ReaderValues, ManyCellsInOrderAndOutOfOrder) {
  for (const bool late_row : {false, true}) {
    SCOPED_TRACE(late_row ? "with a late row" : "in order");
    std::string rows;
    for (int r = 1; r <= 400; ++r) {
      // Left out here so that row 7 can be added after row 400 further down.
      if (late_row && r == 7) continue;
      rows += "<row r=\"" + std::to_string(r) + "\">";
      // Rows divisible by 3 fill just the odd columns, 1 to 119, which is 60 cells. The other rows
      // fill all 120, so the sheet has gaps that a lookup must report as empty.
      for (int c = 1; c <= 120; c += (r % 3 == 0 ? 2 : 1)) {
        // The value encodes its own position, so a misplaced cell shows itself: row 7, column 5
        // holds 7005. This stays unambiguous while columns are below 1000.
        rows += "<c r=\"" + column_letters(static_cast<std::uint64_t>(c)) + std::to_string(r) +
                "\"><v>" + std::to_string(r * 1000 + c) + "</v></c>";
      }
      rows += "</row>";
    }
    // The late row has a single cell, E7, with the value the in-order variant also has there.
    if (late_row) rows += "<row r=\"7\"><c r=\"E7\"><v>7005</v></c></row>";
    auto wb = load(workbook_parts(sheet_xml(rows)));
    const Sheet& s = wb->sheet(0);
    EXPECT_EQ(s.used_size().rows, 400);
    EXPECT_EQ(s.used_size().cols, 120);
    std::size_t count = 0;
    s.visit_cells([&](std::int64_t r, std::int32_t c) {
      ++count;
      // Looks the cell up by position during the walk, so that both ways of access are checked
      // against each other.
      EXPECT_EQ(s.value(r, c).i, r * 1000 + c);
    });
    // Of 400 rows, 133 are divisible by 3 and 267 are not: 133 * 60 + 267 * 120 = 40,020 cells.
    // With the late row, row 7 drops from 120 cells to 1, which leaves 39,901.
    EXPECT_EQ(count, late_row ? 133u * 60u + 266u * 120u + 1u : 133u * 60u + 267u * 120u);
    EXPECT_TRUE(s.value(3, 2).empty());
    EXPECT_EQ(s.value(400, 120).i, 400120);
    EXPECT_EQ(s.value(7, 5).i, 7005);
    // F7 exists only in the in-order variant, since the late row 7 stops at E7.
    EXPECT_EQ(s.value(7, 6).empty(), late_row);
  }
}

// Cells in any order (rows descending, shuffled, split over several row
// elements, columns backwards, positions given again) over several storage
// blocks: each position holds the last value given for it, checked against a
// map of what was written.
TEST(ReaderValues, CellsInAnyOrderKeepTheLastValueOfEachPosition) {
  struct Shape {
    const char* name;
    int rows;
    int cols;
    bool shuffle_rows;
    bool shuffle_cols;
    int repeats;  // percent of cells given again later
  };
  const Shape shapes[] = {
      {"rows descending", 600, 70, false, false, 0},
      {"rows shuffled", 500, 80, true, false, 0},
      {"columns shuffled", 300, 120, false, true, 0},
      {"shuffled with repeats", 400, 90, true, true, 20},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // A fixed seed makes a failure repeatable with the same standard library. The order
    // std::shuffle produces may differ between libraries, which does no harm because `expected` is
    // filled as the cells are written.
    std::mt19937 gen(7);
    std::vector<int> rows(static_cast<std::size_t>(shape.rows));
    // Fills the list from the last row down to 1, so a shape without row shuffling still presents
    // its rows in reverse.
    for (int r = 0; r < shape.rows; ++r) rows[static_cast<std::size_t>(r)] = shape.rows - r;
    if (shape.shuffle_rows) std::shuffle(rows.begin(), rows.end(), gen);
    // Assigning to an existing key overwrites it, which is the rule that the last value wins. The
    // map also iterates by row and then column, the order expected of the walk.
    std::map<std::pair<std::int64_t, std::int32_t>, std::int64_t> expected;
    std::string xml;
    std::int64_t value = 0;
    // `cols` is taken by value because it may be shuffled here. The expectation is recorded in the
    // same loop that writes the XML, after any shuffling, so the two agree on which cell came
    // last.
    const auto add_row = [&](int r, std::vector<int> cols) {
      if (shape.shuffle_cols) std::shuffle(cols.begin(), cols.end(), gen);
      xml += "<row r=\"" + std::to_string(r) + "\">";
      for (const int c : cols) {
        // No number is used twice, so a cell that kept an earlier value cannot pass by chance.
        ++value;
        expected[{r, c}] = value;
        xml += "<c r=\"" + column_letters(static_cast<std::uint64_t>(c)) + std::to_string(r) +
               "\"><v>" + std::to_string(value) + "</v></c>";
      }
      xml += "</row>";
    };
    for (const int r : rows) {
      std::vector<int> cols;
      // Even rows start at column 1 and odd rows at column 2, so column 1 has gaps. All rows reach
      // the last column, which the used size and the final lookup rely on.
      for (int c = 1 + r % 2; c <= shape.cols; ++c) cols.push_back(c);
      add_row(r, cols);
    }
    // For the last shape this adds 400 * 20 / 100 = 80 row elements of two cells each; the other
    // shapes add none.
    for (int k = 0; k < shape.rows * shape.repeats / 100; ++k) {
      // The random column may equal the last one, which puts the same cell twice into one row
      // element. It may also be column 1 of an odd row, which adds a new cell and repeats none.
      // The two calls to `gen` may be evaluated in either order, as `add_row` records whatever it
      // receives.
      add_row(1 + static_cast<int>(gen() % static_cast<unsigned>(shape.rows)),
              {1 + static_cast<int>(gen() % static_cast<unsigned>(shape.cols)), shape.cols});
    }
    auto wb = load(workbook_parts(sheet_xml(xml)));
    const Sheet& s = wb->sheet(0);
    EXPECT_EQ(s.used_size().rows, shape.rows);
    EXPECT_EQ(s.used_size().cols, shape.cols);
    // Has the shape of the map's entries, so that the whole walk, its order included, can be
    // compared with the map in one step.
    std::vector<std::pair<std::pair<std::int64_t, std::int32_t>, std::int64_t>> got;
    s.visit_values([&](std::int64_t r, std::int32_t c, const CellValue& v) {
      got.push_back({{r, c}, v.i});
    });
    EXPECT_EQ(got, (std::vector<std::pair<std::pair<std::int64_t, std::int32_t>, std::int64_t>>(
                       expected.begin(), expected.end())));
    EXPECT_EQ(s.value(shape.rows, shape.cols).i, (expected[{shape.rows, shape.cols}]));
  }
}

TEST(ReaderValues, NumbersWithDateFormatsBecomeDatesTimesAndDurations) {
  // A cell's `s` is a position in cellXfs and not a numFmtId: s="1" leads to the built-in date
  // format 14, s="2" to the time format 21, s="4" to the custom [h]:mm and s="6" to the built-in
  // elapsed time format 46.
  const auto styles = styles_xml(
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd hh:mm\"/><numFmt numFmtId=\"165\" "
      "formatCode=\"[h]:mm\"/>"
      "<numFmt numFmtId=\"166\" formatCode=\"&quot;d&quot;0.00\"/></numFmts>"
      "<cellXfs><xf/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/><xf numFmtId=\"164\"/><xf "
      "numFmtId=\"165\"/>"
      "<xf numFmtId=\"166\"/><xf numFmtId=\"46\"/></cellXfs>");
  const auto sheet = sheet_xml(
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45292</v></c><c r=\"B1\" s=\"1\"><v>45292.5</v></c>"
      "<c r=\"C1\" s=\"2\"><v>0.5</v></c><c r=\"D1\" s=\"2\"><v>1.25</v></c><c r=\"E1\" "
      "s=\"3\"><v>45292</v></c>"
      "<c r=\"F1\" s=\"4\"><v>1.5</v></c><c r=\"G1\" s=\"5\"><v>3</v></c><c r=\"H1\" "
      "s=\"6\"><v>-0.25</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>1</v></c><c r=\"B2\" s=\"1\"><v>59</v></c><c r=\"C2\" "
      "s=\"1\"><v>60</v></c>"
      "<c r=\"D2\" s=\"1\"><v>61</v></c><c r=\"E2\" s=\"2\"><v>0.99999999999</v></c>"
      "<c r=\"F2\" s=\"3\"><v>0.0000000115740740740741</v></c><c r=\"G2\" "
      "s=\"1\"><v>1e300</v></c></row>");
  auto wb = load(workbook_parts(sheet, styles));
  const Sheet& s = wb->sheet(0);
  struct Case {
    int row, col;
    ValueKind kind;
    std::int64_t i;
  };
  const std::int64_t hour = 3'600'000'000LL;
  // Entries for row 1 must stay first and in column order, because the row walk below looks them
  // up by column. Serial 1 is 1900-01-01, so 1.25 is 06:00 on that day, and serial 0 falls on
  // 1899-12-31. E2 is 0.864 microseconds short of midnight: rounding to whole microseconds would
  // stop at 23:59:59.999999, so the expected midnight needs a coarser step. F2 must still keep its
  // one millisecond.
  const Case cases[] = {
      {1, 1, ValueKind::Date, days(2024, 1, 1)},
      {1, 2, ValueKind::DateTime,
       days(2024, 1, 1) * us_per_day + 12 * hour},  // date format, fractional value
      {1, 3, ValueKind::Time, 12 * hour},
      {1, 4, ValueKind::DateTime,
       days(1900, 1, 1) * us_per_day + 6 * hour},  // time format, value of a day or more
      {1, 5, ValueKind::DateTime, days(2024, 1, 1) * us_per_day},
      {1, 6, ValueKind::Duration, 36 * hour},
      {1, 7, ValueKind::Integer, 3},  // "d" in quotes is text
      {1, 8, ValueKind::Duration, -6 * hour},
      {2, 1, ValueKind::Date, days(1900, 1, 1)},
      {2, 2, ValueKind::Date, days(1900, 2, 28)},
      {2, 3, ValueKind::Date, days(1900, 2, 28)},  // the 1900 system's fictitious 1900-02-29
      {2, 4, ValueKind::Date, days(1900, 3, 1)},
      {2, 5, ValueKind::DateTime, days(1900, 1, 1) * us_per_day},  // rounds up to the next day
      {2, 6, ValueKind::DateTime, days(1899, 12, 31) * us_per_day + 1000},  // one millisecond
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " col " + std::to_string(c.col));
    const CellValue v = s.value(c.row, c.col);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.i, c.i);
  }
  // A serial beyond the year 9999 stays a number.
  EXPECT_EQ(s.value(2, 7).kind, ValueKind::Double);
  // The walk of a row hands each cell's xf index beside its value.
  std::vector<std::uint32_t> walked_styles;
  // `cases[col - 1]` works because the first eight entries are row 1, columns 1 to 8.
  s.visit_row(1, [&](std::int32_t col, const CellValue& v, std::uint32_t style) {
    walked_styles.push_back(style);
    EXPECT_EQ(v.kind, cases[col - 1].kind) << "column " << col;
    EXPECT_EQ(v.i, cases[col - 1].i) << "column " << col;
  });
  // These are the indexes as written in `s`, not the number format ids they lead to.
  EXPECT_EQ(walked_styles, (std::vector<std::uint32_t>{1, 1, 2, 2, 3, 4, 5, 6}));
}

TEST(ReaderValues, The1904DateSystemIsHonoured) {
  const auto styles = styles_xml("<cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs>");
  const auto sheet = sheet_xml(
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1</v></c></row>");
  // The date system is a setting of the workbook part, so it goes in through the last argument.
  // The shared strings stay empty, which leaves that part out of the package.
  auto wb = load(workbook_parts(sheet, styles, "", "<workbookPr date1904=\"1\"/>"));
  // Serial 0 is the first day of this system, whereas in the 1900 system 1 January 1900 has serial
  // 1.
  EXPECT_EQ(wb->sheet(0).value(1, 1).i, days(1904, 1, 1));
  EXPECT_EQ(wb->sheet(0).value(1, 2).i, days(1904, 1, 2));
}

TEST(ReaderValues, TextsLiveAsLongAsTheWorkbook) {
  std::string big(100'000, 'x');
  const auto sheet =
      sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + big +
                "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>small</t></is></c></row>");
  auto wb = load(workbook_parts(sheet));
  // The CellValue is a temporary that is gone after this statement, so the view must point into
  // storage the workbook keeps. Fetching the second text must not disturb the first either, as
  // both are checked afterwards.
  const std::string_view a = wb->sheet(0).value(1, 1).text;
  const std::string_view b = wb->sheet(0).value(1, 2).text;
  EXPECT_EQ(a, big);
  EXPECT_EQ(b, "small");
}

}  // namespace
}  // namespace tabvane::xlsx

namespace tabvane::xlsx {
namespace {

TEST(ReaderValues, DateTextsNamingNoRealDateStayTheirText) {
  // Row 1 mixes impossible dates with valid neighbours, such as 29 February in 2023 and in the
  // leap year 2024. Row 2 varies the offset: with a colon, without one, hours alone, Z, and one
  // out of range.
  const auto sheet = sheet_xml(
      "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2023-02-31</v></c><c r=\"B1\" "
      "t=\"d\"><v>2023-03-03</v></c>"
      "<c r=\"C1\" t=\"d\"><v>2023-02-29</v></c><c r=\"D1\" t=\"d\"><v>2024-02-29</v></c>"
      "<c r=\"E1\" t=\"d\"><v>2023-04-31T10:00:00</v></c><c r=\"F1\" t=\"d\"><v>soon</v></c>"
      "<c r=\"G1\" t=\"d\"><v>25:00:00</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"d\"><v>2023-03-03T09:30:00+09:00</v></c>"
      "<c r=\"B2\" t=\"d\"><v>2023-03-03T09:30:00Z</v></c>"
      "<c r=\"C2\" t=\"d\"><v>2023-03-03T09:30:00.250-0530</v></c>"
      "<c r=\"D2\" t=\"d\"><v>09:30:00+01</v></c><c r=\"E2\" t=\"d\"><v>T09:30</v></c>"
      "<c r=\"F2\" t=\"d\"><v>2023-03-03T09:30:00+24:00</v></c></row>");
  auto wb = load(workbook_parts(sheet));
  const Sheet& s = wb->sheet(0);
  // Pairs of a column in row 1 and the text expected there. An impossible day spoils the whole
  // value even when a valid time follows it, as in E1.
  const std::pair<int, const char*> texts[] = {{1, "2023-02-31"},
                                               {3, "2023-02-29"},
                                               {5, "2023-04-31T10:00:00"},
                                               {6, "soon"},
                                               {7, "25:00:00"}};
  for (const auto& [col, text] : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(s.value(1, col).kind, ValueKind::Text);
    EXPECT_EQ(s.value(1, col).text, text);
  }
  EXPECT_EQ(s.value(1, 2).kind, ValueKind::Date);
  EXPECT_EQ(s.value(1, 2).i, days(2023, 3, 3));
  EXPECT_FALSE(values_equal(s.value(1, 1), s.value(1, 2)));  // no longer rolled over to March 3
  EXPECT_EQ(s.value(1, 4).kind, ValueKind::Date);
  EXPECT_EQ(s.value(1, 4).i, days(2024, 2, 29));
  // An offset is accepted and leaves the clock time as written.
  const std::int64_t morning = days(2023, 3, 3) * us_per_day + 34'200'000'000LL;
  // +09:00 and Z give the same value, so nothing is converted to UTC. 09:30 is 9.5 * 3600 = 34,200
  // seconds, or 34,200,000,000 microseconds.
  for (int col = 1; col <= 2; ++col) {
    EXPECT_EQ(s.value(2, col).kind, ValueKind::DateTime) << col;
    EXPECT_EQ(s.value(2, col).i, morning) << col;
  }
  // The fraction .250 adds 250,000 microseconds, and the offset -0530 without a colon is accepted.
  EXPECT_EQ(s.value(2, 3).i, morning + 250'000);
  EXPECT_EQ(s.value(2, 4).kind, ValueKind::Time);
  EXPECT_EQ(s.value(2, 4).i, 34'200'000'000LL);
  // A leading T and missing seconds are both allowed in a time.
  EXPECT_EQ(s.value(2, 5).kind, ValueKind::Time);
  EXPECT_EQ(s.value(2, 6).kind, ValueKind::Text);  // an offset of 24 hours is none
}

TEST(ReaderValues, NumbersBeyondTheRangeOfADoubleLoad) {
  const auto styles = styles_xml("<cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs>");
  const auto sheet = sheet_xml(
      "<row r=\"1\"><c r=\"A1\"><v>1e-400</v></c><c r=\"B1\"><v>4e-320</v></c>"
      "<c r=\"C1\"><v>1e400</v></c><c r=\"D1\"><v>-1E+99999999999999999999</v></c>"
      "<c r=\"E1\"><v>99999999999999999999</v></c><c r=\"F1\" s=\"1\"><v>1e-400</v></c>"
      "<c r=\"G1\" s=\"1\"><v>1e400</v></c><c r=\"H1\"><v>+12</v></c></row>");
  auto wb = load(workbook_parts(sheet, styles));
  const Sheet& s = wb->sheet(0);
  EXPECT_EQ(s.value(1, 1).kind, ValueKind::Double);
  // Too small for a double, so it becomes zero. It stays a Double because of its written form and
  // is not an error.
  EXPECT_EQ(s.value(1, 1).d, 0.0);
  EXPECT_EQ(s.value(1, 2).kind, ValueKind::Double);
  // Below the smallest normal double but still representable as a subnormal, so it must not be
  // flushed to zero.
  EXPECT_EQ(s.value(1, 2).d, 4e-320);
  EXPECT_EQ(s.value(1, 3).kind, ValueKind::Text);  // no double holds it: the stored text
  EXPECT_EQ(s.value(1, 3).text, "1e400");
  // The exponent itself is beyond 64 bits, so it must not wrap round to something that looks
  // small.
  EXPECT_EQ(s.value(1, 4).text, "-1E+99999999999999999999");
  EXPECT_EQ(s.value(1, 5).kind, ValueKind::Double);  // whole, but beyond 64 bits
  EXPECT_EQ(s.value(1, 5).d, 1e20);
  EXPECT_EQ(s.value(1, 6).kind, ValueKind::Date);  // serial 0 under a date format
  // The date format changes nothing here: a number too large for a double stays text with or
  // without it.
  EXPECT_EQ(s.value(1, 7).kind, ValueKind::Text);
  EXPECT_EQ(s.value(1, 8).kind, ValueKind::Integer);
  EXPECT_EQ(s.value(1, 8).i, 12);
  // Unlike 1e400, these are not decimal numbers at all and must stop the load. Parsers such as
  // strtod accept the infinities, NaN and hexadecimal, and would read the 1 of "1e", so such a
  // parser alone is not enough.
  for (const char* bad : {"inf", "-INF", "NaN", "0x10", "1e"}) {
    test::TempDir dir;
    const auto part =
        sheet_xml(std::string("<row r=\"1\"><c r=\"A1\"><v>") + bad + "</v></c></row>");
    try {
      // The sheet is requested inside the try block too, so the error counts whether it comes from
      // opening the workbook or from reaching the sheet. `dir` lives until the end of the
      // iteration, so the file is still there for both.
      load_workbook(dir.write(workbook_parts(part)))->sheet(0);
      ADD_FAILURE() << bad << " loaded";
    } catch (const ReadError& e) {
      // The message must name the cell and quote the value as it was written.
      EXPECT_NE(std::string(e.what()).find("cell A1: '" + std::string(bad) + "' is not a number"),
                std::string::npos)
          << e.what();
    }
  }
}

// Whole numbers at the edges of 64 bits and in every written form: an
// integer while it fits, else the double nearest to it.
TEST(ReaderValues, WholeNumbersReadAsIntegersWhileTheyFitIn64Bits) {
  struct Case {
    const char* text;
    ValueKind kind;
    std::int64_t i;
    double d;
  };
  // Digit count cannot decide what fits: the zero-padded maximum has 22 digits and is an Integer,
  // while 9223372036854775808 has 19 and is not. The minimum has a magnitude one above the
  // maximum, so it cannot be read as a positive integer and then negated. "12." and "12e0" are
  // Double because of their form, although their value is whole.
  const Case cases[] = {
      {"0", ValueKind::Integer, 0, 0},
      {"-0", ValueKind::Integer, 0, 0},
      {"+0", ValueKind::Integer, 0, 0},
      {"007", ValueKind::Integer, 7, 0},
      {" 12 ", ValueKind::Integer, 12, 0},
      {"-45", ValueKind::Integer, -45, 0},
      {"999999999999999999", ValueKind::Integer, 999'999'999'999'999'999, 0},
      {"-999999999999999999", ValueKind::Integer, -999'999'999'999'999'999, 0},
      {"9223372036854775807", ValueKind::Integer, std::numeric_limits<std::int64_t>::max(), 0},
      {"-9223372036854775808", ValueKind::Integer, std::numeric_limits<std::int64_t>::min(), 0},
      {"0009223372036854775807", ValueKind::Integer, std::numeric_limits<std::int64_t>::max(), 0},
      {"9223372036854775808", ValueKind::Double, 0, 9223372036854775808.0},
      {"9999999999999999999", ValueKind::Double, 0, 1e19},
      {"-9223372036854775809", ValueKind::Double, 0, -9223372036854775808.0},
      {"12.", ValueKind::Double, 0, 12.0},
      {"12e0", ValueKind::Double, 0, 12.0},
  };
  std::string row = "<row r=\"1\">";
  // Places case k in column k + 1 of row 1; the lookups below use the same mapping.
  for (std::size_t k = 0; k < std::size(cases); ++k)
    row += "<c r=\"" + column_letters(k + 1) + "1\"><v>" + cases[k].text + "</v></c>";
  auto wb = load(workbook_parts(sheet_xml(row + "</row>")));
  const Sheet& s = wb->sheet(0);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].text);
    const CellValue v = s.value(1, static_cast<std::int32_t>(k + 1));
    EXPECT_EQ(v.kind, cases[k].kind);
    // Compares just the field that belongs to the kind, as the unused one is a placeholder in the
    // table.
    if (cases[k].kind == ValueKind::Integer) {
      EXPECT_EQ(v.i, cases[k].i);
    } else {
      EXPECT_EQ(v.d, cases[k].d);
    }
  }
  // Style indexes, rows and shared string indexes take the same forms.
  const auto styles = styles_xml("<cellXfs><xf/><xf numFmtId=\"14\"/></cellXfs>");
  // " 007" is row 7, so the cells without references are A7 and B7. Both "+1" and "01" select the
  // date style, and "+0" is the first shared string.
  const auto sheet =
      sheet_xml("<row r=\" 007\"><c s=\"+1\"><v>2</v></c><c s=\"01\" t=\"s\"><v>+0</v></c></row>");
  auto dated = load(workbook_parts(sheet, styles, sst_xml("<si><t>x</t></si>")));
  EXPECT_EQ(dated->sheet(0).value(7, 1).kind, ValueKind::Date);
  // Serial 2 is the second day of the 1900 system.
  EXPECT_EQ(dated->sheet(0).value(7, 1).i, days(1900, 1, 2));
  // This cell has the date style as well, but a shared string keeps its text.
  EXPECT_EQ(dated->sheet(0).value(7, 2).text, "x");
}

}  // namespace
}  // namespace tabvane::xlsx
