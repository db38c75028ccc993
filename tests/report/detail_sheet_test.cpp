// Detail sheet assembly: the frame, the block widths, the table names and the bounds.
#include "report/detail_sheet.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "engine/keys.h"
#include "fakes.h"
#include "report/run_io.h"
#include "support/constants.h"

namespace tabvane {
namespace {

using testing::FakeBook;
using testing::FakeSheet;
using testing::In;
using testing::RecCell;
using testing::Recording;
using testing::RecSheet;
using testing::RecWorkbookWriter;

// Leaves the fill and the other parts of the format at their defaults. The tests compare whole
// formats, so a cell with this font and an unexpected fill fails as well.
xlsx::CellFormat with_font(xlsx::Font font) {
  xlsx::CellFormat format;
  format.font = std::move(font);
  return format;
}

xlsx::CellFormat with_fill(xlsx::Fill fill) {
  xlsx::CellFormat format;
  format.fill = std::move(fill);
  return format;
}

// Each test gets two empty source sheets and a fresh recording. Members are initialised in
// declaration order, so the books must stand before the sheet references into them, and `rec`
// before `out` before `styles`.
struct SheetFixture : ::testing::Test {
  FakeBook left_book;
  FakeBook right_book;
  FakeSheet& left = left_book.add("L");
  FakeSheet& right = right_book.add("R");
  std::shared_ptr<Recording> rec = std::make_shared<Recording>();
  RecWorkbookWriter out{rec};
  CopyStyles styles{out};

  // The column selection and the table counter `tno` outlive a test. Without this reset, the
  // expected table names and the target_columns text would depend on which tests ran before.
  void SetUp() override {
    set_column_selection("");
    tno = 0;
  }

  // Builds detail sheet `title` and returns its flagged-row count.
  std::int64_t build(const std::string& title = "sh00", double threshold = 1.0,
                     const std::string& sname1 = "L", const std::string& sname2 = "R") {
    // The sheet is added before cr_ws runs, so it stays in the recording even when cr_ws throws. A
    // second build in one test takes a new title, because Recording::sheet returns the first sheet
    // with a matching title.
    xlsx::SheetWriter& tws = out.add_sheet(title);
    return cr_ws(out, tws, {left_book, left}, {right_book, right}, "dir/a.xlsx", "dir/b.xlsx",
                 sname1, sname2, threshold, styles);
  }
  const RecSheet& sheet(const std::string& title = "sh00") const { return rec->sheet(title); }
  // Looks in "sh00" only; a cell that was never written reads as the default format.
  xlsx::CellFormat format(std::uint32_t row, std::uint32_t col) const {
    return rec->format(sheet(), row, col);
  }
};

// With three columns a side, the left block is 15-17, the right block 19-21 and the difference
// block 23-25, with gutters at 14, 18, 22 and 26. Rows 1 to 4 are the frame, so the three
// decisions fill rows 5 to 7.
TEST_F(SheetFixture, FrameOfThreeColumnBlocks) {
  left.row(1, {In("a"), In(1), In("p")});
  left.row(2, {In("b"), In(2), In("q")});
  right.row(1, {In("a"), In(1), In("p")});
  right.row(2, {In("x"), In(9), In("z")});
  right.row(3, {In("b"), In(2), In("q")});
  // The right-only row is the one flagged; the two pairs match.
  EXPECT_EQ(build(), 1);  // Pair(1,1), RightOnly(2), Pair(2,3)
  const RecSheet& s = sheet();
  const std::uint32_t last_row = 7;

  EXPECT_EQ(s.text(1, 1), "tabvane 比較・差分結果 詳細シート");
  EXPECT_EQ(format(1, 1), with_font(sized_font(22, true)));
  // The paths go in with a forward slash but are expected in the platform's native form, so the
  // separator cannot be written out literally.
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  EXPECT_EQ(s.text(1, 18),
            "ファイル名(L): dir" + sep + "a.xlsx / ファイル名(R): dir" + sep +
                "b.xlsx @ Created by tabvane v.1.02. threshold=1.0. target_columns=\"\".");
  EXPECT_EQ(s.urls.at({1, 18}), std::string(home_url()));
  EXPECT_EQ(format(1, 18), xlsx::hyperlink_format());
  EXPECT_EQ(format(1, 26), with_fill(grey_fill()));

  EXPECT_EQ(s.text(3, 1), "#");
  EXPECT_EQ(s.locations.at({3, 1}), "'tabvane'!A1");
  // The link cell keeps the hyperlink format except for its font, which is a default font at size
  // 18 and not the hyperlink font.
  xlsx::CellFormat link = xlsx::hyperlink_format();
  link.font = xlsx::Font{};
  link.font.size = 18;
  EXPECT_EQ(format(3, 1), link);
  const char* headers[] = {"結合文字(L)", "結合文字(R)", "check1",
                           "check2",      "差分有無",    "差分理由"};
  for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(s.text(3, 2 + k), headers[k]);
  // Column 14 takes grey font and grey fill in row 3, while the gutters further right take the
  // fill alone.
  EXPECT_FALSE(s.has_value(3, 14));
  xlsx::CellFormat grey_both = with_font(grey_font());
  grey_both.fill = grey_fill();
  EXPECT_EQ(format(3, 14), grey_both);
  for (std::uint32_t col : {18u, 22u, 26u})
    EXPECT_EQ(format(3, col), with_fill(grey_fill())) << col;
  EXPECT_EQ(s.text(3, 15), "L");
  EXPECT_EQ(s.text(3, 19), "R");
  EXPECT_EQ(s.text(3, 23), "L ⇒ R");
  for (std::uint32_t col : {15u, 19u, 23u})
    EXPECT_EQ(format(3, col), with_font(sized_font(18, true))) << col;

  // Labels carry the column number and so are unique, as the column names of a table must be. They
  // stop at column 25, the table's last; column 26 is a gutter outside it.
  for (std::uint32_t c = 1; c <= 25; ++c) {
    EXPECT_EQ(s.text(4, c), "label" + std::to_string(c));
    EXPECT_EQ(format(4, c), grey_both) << c;
    EXPECT_EQ(format(2, c), with_fill(grey_fill())) << c;
  }
  EXPECT_FALSE(s.has_value(4, 26));
  EXPECT_EQ(format(4, 26), with_fill(grey_fill()));
  EXPECT_EQ(format(2, 26), with_fill(grey_fill()));
  EXPECT_EQ(s.heights.at(2), 2);

  EXPECT_EQ(s.hidden, (std::set<std::uint32_t>{2, 3, 8, 9, 10, 11, 12, 13}));
  for (auto [col, width] : {std::pair{1u, 5.0},
                            {6u, 3.0},
                            {7u, 15.0},
                            {14u, 5.0},
                            {18u, 5.0},
                            {22u, 5.0},
                            {26u, 5.0}}) {
    EXPECT_EQ(s.widths.at(col), width) << col;
  }
  ASSERT_TRUE(s.frozen);
  EXPECT_EQ(*s.frozen, (std::pair<std::uint32_t, std::uint32_t>{5, 14}));

  ASSERT_EQ(s.tables.size(), 1u);
  const xlsx::TableSpec& t = s.tables[0];
  EXPECT_EQ(t.display_name, "t_table1");
  EXPECT_EQ(t.style_name, "s_table2");
  EXPECT_EQ(std::tie(t.first_row, t.first_col, t.last_row, t.last_col),
            std::make_tuple(4u, 1u, last_row, 25u));
  EXPECT_FALSE(t.show_first_column);
  EXPECT_FALSE(t.show_last_column);
  EXPECT_TRUE(t.show_row_stripes);
  EXPECT_TRUE(t.show_column_stripes);

  ASSERT_EQ(s.conditional_formats.size(), 2u);
  const auto& cf1 = s.conditional_formats[0];
  const auto& cf2 = s.conditional_formats[1];
  // The formula is relative to the top left cell of the range. For the left block O5 looks at S5,
  // so Q7 looks at U7, its counterpart in the right block; the second format looks back the same
  // way.
  EXPECT_EQ(std::tie(cf1.first_row, cf1.first_col, cf1.last_row, cf1.last_col),
            std::make_tuple(5u, 15u, last_row, 17u));
  EXPECT_EQ(cf1.formula, "S5");
  EXPECT_EQ(std::tie(cf2.first_row, cf2.first_col, cf2.last_row, cf2.last_col),
            std::make_tuple(5u, 19u, last_row, 21u));
  EXPECT_EQ(cf2.formula, "O5");
  for (const auto* cf : {&cf1, &cf2}) {
    EXPECT_TRUE(cf->stop_if_true);
    EXPECT_EQ(cf->fill, change_fill());
    EXPECT_EQ(cf->font, change_font());
  }

  // The detail rows in decision order; their gutter cells are grey.
  EXPECT_EQ(s.cell(5, 14)->i, 1);
  // Column 14 holds the left source row number and column 18 the right one. The right-only
  // decision in row 6 therefore has no value in 14 and shows 2 in 18, and its difference is marked
  // "x" in column 6.
  EXPECT_EQ(s.cell(5, 18)->i, 1);
  EXPECT_FALSE(s.has_value(5, 6));
  EXPECT_FALSE(s.has_value(6, 14));
  EXPECT_EQ(s.cell(6, 18)->i, 2);
  EXPECT_EQ(s.text(6, 6), "x");
  EXPECT_EQ(s.cell(7, 14)->i, 2);
  EXPECT_EQ(s.cell(7, 18)->i, 3);
  for (std::uint32_t row = 5; row <= last_row; ++row) {
    for (std::uint32_t col : {14u, 18u, 22u, 26u})
      EXPECT_EQ(format(row, col), with_fill(grey_fill()));
  }
  // Cells are ordered by row first, so the last entry proves that nothing was written below the
  // last detail row.
  EXPECT_EQ(s.cells.rbegin()->first.first, last_row);
}

// Blocks one column wide move the gutters, and the information cell at (1, 18) falls between the
// right and the difference block. It must keep its hyperlink format in row 1 while the rest of the
// gutter is grey.
TEST_F(SheetFixture, OneColumnPutsTheInformationCellInAGutterColumn) {
  left.row(1, {In("a")});
  right.row(1, {In("a")});
  build();
  const RecSheet& s = sheet();
  // Gutters N, P, R, T; blocks O, Q, S.
  for (std::uint32_t col : {14u, 16u, 18u, 20u}) {
    EXPECT_EQ(format(5, col).fill, grey_fill()) << col;
    EXPECT_EQ(s.widths.at(col), 5) << col;
  }
  EXPECT_EQ(s.text(4, 19), "label19");
  EXPECT_FALSE(s.has_value(4, 20));
  EXPECT_EQ(s.tables.at(0).last_col, 19u);
  EXPECT_EQ(s.text(3, 19), "L ⇒ R");
  EXPECT_EQ(format(1, 18), xlsx::hyperlink_format());
  EXPECT_EQ(format(3, 18), with_fill(grey_fill()));
  // The right block is now column 17, so the left block is compared with Q5 and not S5.
  EXPECT_EQ(s.conditional_formats.at(0).formula, "Q5");
}

// A sheet takes two numbers, one for the table name and the next for its style: 1 and 2, then 3
// and 4, then 5 and 6. Table names must be unique in the whole workbook, so the count may not
// restart per sheet.
TEST_F(SheetFixture, TableNumbersCountOnAcrossSheets) {
  left.row(1, {In("a")});
  right.row(1, {In("a")});
  for (const char* title : {"sh00", "sh01", "sh02"}) build(title);
  EXPECT_EQ(sheet("sh00").tables.at(0).display_name, "t_table1");
  EXPECT_EQ(sheet("sh01").tables.at(0).display_name, "t_table3");
  EXPECT_EQ(sheet("sh02").tables.at(0).display_name, "t_table5");
  EXPECT_EQ(sheet("sh02").tables.at(0).style_name, "s_table6");
  EXPECT_EQ(tno, 6);
}

// The two numbers are spent even though no table is added, so a sheet built after this one would
// start at t_table3.
TEST_F(SheetFixture, EmptySheetsGetNoTableNorConditionalFormatButUseTwoNumbers) {
  EXPECT_EQ(build(), 0);
  const RecSheet& s = sheet();
  EXPECT_TRUE(s.tables.empty());
  EXPECT_TRUE(s.conditional_formats.empty());
  EXPECT_EQ(tno, 2);
  EXPECT_EQ(s.text(3, 1), "#");
  EXPECT_EQ(s.text(4, 16), "label16");
}

TEST_F(SheetFixture, MatchingRowsStillGetTableAndConditionalFormats) {
  left.row(1, {In("a"), In("b")});
  right.row(1, {In("a"), In("b")});
  EXPECT_EQ(build(), 0);
  EXPECT_EQ(sheet().tables.size(), 1u);
  EXPECT_EQ(sheet().conditional_formats.size(), 2u);
  EXPECT_FALSE(sheet().has_value(5, 6));
}

TEST_F(SheetFixture, ThresholdAndSelectionLabelInTheInformationCell) {
  set_column_selection("A,C/D");
  left.row(1, {In("a")});
  right.row(1, {In("a")});
  build("sh00", 0.85);
  const std::string info = sheet().text(1, 18);
  // The text around the number is part of the check: 0.85 and 0.1 must appear in short form, and
  // an expansion such as 0.10000000000000001 would not match.
  EXPECT_NE(info.find(". threshold=0.85. target_columns=\"A,C/D\"."), std::string::npos) << info;
  build("sh01", 0.1);
  EXPECT_NE(sheet("sh01").text(1, 18).find("threshold=0.1. "), std::string::npos);
}

TEST_F(SheetFixture, FormulaLikeSheetNamesStayTexts) {
  left.row(1, {In("a")});
  right.row(1, {In("a")});
  build("sh00", 1.0, "=HYPERLINK(\"http://x\")", "=1+1");
  const RecSheet& s = sheet();
  // Columns 15, 17 and 19 head the left, right and difference blocks. A leading "=" must not turn
  // these titles into formulas, which the recording would show as Kind::Formula.
  for (std::uint32_t col : {15u, 17u, 19u})
    EXPECT_EQ(s.cell(3, col)->kind, RecCell::Kind::Value) << col;
  EXPECT_EQ(s.text(3, 19), "=HYPERLINK(\"http://x\") ⇒ =1+1");
}

TEST_F(SheetFixture, TooManyColumnsIsRefused) {
  // Three blocks of 5456 columns plus 17 fixed and gutter columns make 16385, one more than a
  // worksheet's 16384. Three blocks of 5455 make 16382 and fit.
  left.force_size({1, 5456});
  EXPECT_THROW(build(), std::length_error);
  right.force_size({1, 5455});
  left.force_size({1, 1});
  EXPECT_NO_THROW(build("sh01"));
}

TEST_F(SheetFixture, OversizedSheetsAreRefusedBeforeAnyCellIsRead) {
  // The last cell of the format: keys over its whole used range would take
  // gigabytes, so the bounds must be checked from the used sizes alone.
  left.force_size({1048576, 16384});
  EXPECT_THROW(build(), std::length_error);
  // One column is narrow enough, but 1048576 detail rows below the four frame rows would end past
  // the last row of a worksheet.
  left.force_size({1048576, 1});
  EXPECT_THROW(build("sh01"), std::length_error);
  // reads() counts calls of value(), so zero on both sides shows that the refusal came before any
  // key was built.
  EXPECT_EQ(left.reads(), 0u);
  EXPECT_EQ(right.reads(), 0u);
}

struct WidthCase {
  const char* name;
  std::vector<std::optional<double>> widths;  // columns 1..cmax of the source
  std::optional<double> fallback;             // defaultColWidth
  std::optional<double> major;
  // An empty entry means that no width is set at all, which differs from setting the default
  // width.
  std::vector<std::optional<double>> block;  // widths set in the block
};

class WidthCases : public ::testing::TestWithParam<WidthCase> {};

// The major width is the one shared by at least half of the columns, and is empty without a usable
// default. In the block, columns with the major width or with none take the source's default; the
// others keep their own.
TEST_P(WidthCases, BlockWidths) {
  const WidthCase& c = GetParam();
  FakeSheet source("S");
  for (std::size_t k = 0; k < c.widths.size(); ++k) {
    if (c.widths[k]) source.set_width(static_cast<std::int32_t>(k + 1), *c.widths[k]);
  }
  if (c.fallback) source.set_default_width(*c.fallback);
  const auto cmax = static_cast<std::uint32_t>(c.widths.size());
  EXPECT_EQ(get_major_width(source, cmax), c.major);
  auto rec = std::make_shared<Recording>();
  RecWorkbookWriter out(rec);
  xlsx::SheetWriter& tws = out.add_sheet("sh00");
  cwdt(source, tws, 15, cmax);
  for (std::uint32_t k = 0; k < cmax; ++k) {
    const auto& widths = rec->sheets[0]->widths;
    // The block starts at column 15, so source column k + 1 is looked up at 15 + k.
    auto it = widths.find(15 + k);
    const std::optional<double> got =
        it == widths.end() ? std::nullopt : std::optional<double>(it->second);
    EXPECT_EQ(got, c.block[k]) << "column " << k + 1;
  }
}

const std::optional<double> none;
const double nan = std::numeric_limits<double>::quiet_NaN();

// In HalfIsEnough, 7.0 covers two of four columns and becomes the major width, so both turn into
// 9.0, 5.0 stays and the absent column gets 9.0. In AbsentWidthsCountInTheDivisor, one of three is
// less than half, so 7.0 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WidthCases,
    ::testing::Values(
        WidthCase{"TieGoesToTheFirst", {10.0, 20.0}, 8.0, 10.0, {8.0, 20.0}},
        WidthCase{"AllShareOneWidth", {12.0, 12.0, 12.0}, 9.0, 12.0, {9.0, 9.0, 9.0}},
        WidthCase{"NoDefaultWidth", {12.0, none, 12.0}, none, none, {12.0, none, 12.0}},
        WidthCase{"AbsentWidthsCountInTheDivisor", {7.0, none, none}, 9.0, none, {7.0, 9.0, 9.0}},
        WidthCase{"HalfIsEnough", {7.0, 7.0, 5.0, none}, 9.0, 7.0, {9.0, 9.0, 5.0, 9.0}},
        WidthCase{"NoGivenWidth", {none, none}, 9.0, none, {9.0, 9.0}},
        WidthCase{"WidthsCompareExactly", {7.0, 7.0000001, 5.0}, 9.0, none, {7.0, 7.0000001, 5.0}},
        // Widths the format cannot hold take the nearest legal one; NaN reads as absent.
        WidthCase{"OverWideBecomes255", {300.0, 5.0, none}, 9.0, none, {255.0, 5.0, 9.0}},
        WidthCase{"NegativeBecomesZero", {-5.0, 7.0, 8.0}, 9.0, none, {0.0, 7.0, 8.0}},
        WidthCase{"ClampedWidthsFormTheMajority", {300.0, 400.0, 5.0}, 9.0, 255.0, {9.0, 9.0, 5.0}},
        WidthCase{"NanWidthIsAbsent", {nan, 7.0, 6.0}, 9.0, none, {9.0, 7.0, 6.0}},
        WidthCase{"HugeDefaultBecomes255", {none, 7.0, 6.0}, 1e308, none, {255.0, 7.0, 6.0}},
        WidthCase{"NanDefaultIsAbsent", {none, 7.0, 7.0}, nan, none, {none, 7.0, 7.0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The key lists of a small sheet read cell by cell over its used range, then
// right-trimmed: the plain form that the walk over stored cells must equal.
std::vector<std::string> plain_keys(const xlsx::Sheet& ws) {
  std::vector<std::string> keys = key_list(ws);
  // Trimming takes text off the end only, so cutting the key to the trimmed length leaves exactly
  // the trimmed key.
  for (std::string& key : keys) key.resize(right_trim(key).size());
  return keys;
}

// The keys of a list as strings, and its trim marks.
std::vector<std::string> texts(const KeyList& keys) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < keys.size(); ++k) out.emplace_back(keys[k]);
  return out;
}
std::vector<bool> marks(const KeyList& keys) {
  std::vector<bool> out;
  for (std::size_t k = 0; k < keys.size(); ++k) out.push_back(keys.trimmed(k));
  return out;
}

// Source sheets of several shapes, shared by the key list cases.
struct KeyShapes {
  // The book owns the sheets through unique_ptr, so the pointers collected below stay valid while
  // more sheets are added.
  FakeBook book;
  std::vector<const FakeSheet*> sheets;
  KeyShapes() {
    sheets.push_back(&book.add("empty"));
    FakeSheet& one_cell = book.add("one cell");
    one_cell.set(1, 1, In("a"));
    sheets.push_back(&one_cell);
    FakeSheet& one_row = book.add("one row with gaps");
    // An In() stores no cell, so the used range ends at column 4 and the walk meets just columns 2
    // and 4. The trailing spaces of "x  " exercise the trim.
    one_row.row(1, {In(), In(2), In(), In("x  "), In()});
    sheets.push_back(&one_row);
    // Only rows 2, 5 and 9 hold cells. A walk over stored cells must still give keys for the empty
    // rows before and between them.
    FakeSheet& holes = book.add("empty rows between");
    holes.set(2, 3, In(1.5));
    holes.set(5, 1, In::boolean(true));
    holes.set(5, 4, In("\u3000"));  // ideographic space only: trims to empty
    holes.set(9, 2, In::date(45000));
    sheets.push_back(&holes);
    FakeSheet& wide = book.add("wide");
    for (std::int64_t r = 1; r <= 300; ++r) {
      for (std::int32_t c = 1; c <= 24; ++c) {
        // Leaves out one cell in five at a place that shifts by row: columns 3, 8, 13, 18 and 23
        // in row 1, but 1, 6, 11, 16 and 21 in row 2. Row r + 65 repeats row r, so equal keys
        // occur too.
        if ((r * 7 + c) % 5 == 0) continue;
        std::string text = std::to_string(r % 13);
        text += 'c';
        text += std::to_string(c);
        wide.set(r, c, In(text));
      }
    }
    sheets.push_back(&wide);
  }
};

// Every shape is paired with every shape, itself included, under each selection, so lists of very
// different lengths are built together.
TEST(KeyLists, ConcurrentBuildEqualsSequentialAndThePlainKeys) {
  const KeyShapes shapes;
  for (const char* selection : {"", "A,C:D", "B/A"}) {
    ASSERT_TRUE(set_column_selection(selection));
    SCOPED_TRACE(selection);
    for (const FakeSheet* left : shapes.sheets) {
      for (const FakeSheet* right : shapes.sheets) {
        SCOPED_TRACE(left->title());
        SCOPED_TRACE(right->title());
        const KeyLists concurrent = build_key_lists(*left, *right, true);
        const KeyLists sequential = build_key_lists(*left, *right, false);
        EXPECT_EQ(texts(concurrent.left), plain_keys(*left));
        EXPECT_EQ(texts(concurrent.right), plain_keys(*right));
        EXPECT_EQ(texts(sequential.left), texts(concurrent.left));
        EXPECT_EQ(texts(sequential.right), texts(concurrent.right));
        // Two lists can agree in their texts and still differ in which keys were trimmed, so the
        // marks are compared separately.
        EXPECT_EQ(marks(sequential.left), marks(concurrent.left));
        EXPECT_EQ(marks(sequential.right), marks(concurrent.right));
      }
    }
  }
  // These tests have no fixture to reset the selection, so the last one tried must not leak into
  // later tests.
  set_column_selection("");
}

// Both orders are tried because the failing side may be the one built on another thread, where an
// exception must be carried back to the caller or it would end the process.
TEST(KeyLists, AFailureOnEitherSideReachesTheCaller) {
  FakeBook book;
  FakeSheet& good = book.add("good");
  good.set(1, 1, In("a"));
  FakeSheet& bad = book.add("bad");
  // The hook runs inside value(), which the row walk calls for stored cells only, so the sheet
  // needs a cell in order to fail.
  bad.set(1, 1, In("b"));
  bad.on_value([] { throw std::runtime_error("unreadable cell"); });
  ASSERT_TRUE(set_column_selection(""));
  for (const bool concurrent : {true, false}) {
    EXPECT_THROW(build_key_lists(good, bad, concurrent), std::runtime_error);
    EXPECT_THROW(build_key_lists(bad, good, concurrent), std::runtime_error);
  }
}

}  // namespace
}  // namespace tabvane
