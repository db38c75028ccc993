// Detail rows: copies, merged view, joined texts, flag and similarity of each decision.
#include "report/detail_row.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "engine/columns.h"
#include "fakes.h"
#include "report/detail_sheet.h"
#include "report/formats.h"
#include "report/run_io.h"
#include "support/constants.h"
#include "support/utf8.h"
#include "xlsx/write/package.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {
namespace {

using testing::FakeBook;
using testing::FakeSheet;
using testing::In;
using testing::RecCell;
using testing::Recording;
using testing::RecWorkbookWriter;

const std::string mark(chgmk);

// Two source workbooks and a result workbook with one detail sheet.
struct RowFixture : ::testing::Test {
  FakeBook left_book;
  FakeBook right_book;
  FakeSheet& left = left_book.add("L");
  FakeSheet& right = right_book.add("R");
  std::shared_ptr<Recording> rec = std::make_shared<Recording>();
  RecWorkbookWriter out{rec};
  xlsx::SheetWriter& tws = out.add_sheet("sh00");
  CopyStyles styles{out};

  void SetUp() override { set_column_selection(""); }

  // Writes detail row 5 for `step` with the common column count cmax.
  bool write(const Step& step, std::uint32_t cmax) {
    DetailRows rows(out, tws, {left_book, left}, {right_book, right}, cmax, styles);
    return rows.write(step, 5);
  }
  const testing::RecSheet& sheet() const { return *rec->sheets.front(); }
  xlsx::CellFormat format(std::uint32_t col) const { return rec->format(sheet(), 5, col); }
  std::string text(std::uint32_t col) const { return sheet().text(5, col); }
  bool has_value(std::uint32_t col) const { return sheet().has_value(5, col); }
};

Step pair_step(std::int64_t i, std::int64_t j) { return {Decision::Pair, i, j}; }

TEST_F(RowFixture, IdenticalPairCopiesLeftFormatsWithoutMarks) {
  xlsx::CellFormat bordered;
  bordered.border.left = {"thin", xlsx::Color::rgb(0x123456)};
  bordered.number_format = "0.00";
  bordered.alignment.horizontal = "right";
  const std::uint32_t xf = left_book.add_format(bordered);
  left.set(1, 1, In(100), xf);
  left.set(1, 2, In("abc"));
  right.set(1, 1, In(100));
  right.set(1, 2, In("abc"));
  EXPECT_FALSE(write(pair_step(1, 1), 2));

  const auto& s = sheet();
  EXPECT_EQ(s.cell(5, 1)->kind, RecCell::Kind::Formula);
  EXPECT_EQ(s.cell(5, 1)->text, "=ROW() - 4");
  EXPECT_EQ(std::tie(s.cell(5, 1)->value_kind, s.cell(5, 1)->i),
            std::make_tuple(ValueKind::Integer, std::int64_t{1}));  // its cached ordinal
  EXPECT_FALSE(has_value(6));
  EXPECT_EQ(text(8), "1.00");
  EXPECT_EQ(text(2), "100abc");
  EXPECT_EQ(text(3), "100abc");
  // Blocks: left O-P, gutter Q, right R-S, gutter T, merged U-V, gutter W; N before O.
  EXPECT_EQ(s.cell(5, 14)->i, 1);
  EXPECT_EQ(s.cell(5, 17)->i, 1);
  EXPECT_EQ(s.cell(5, 20)->i, 1);
  EXPECT_EQ(s.cell(5, 23)->i, 1);
  EXPECT_EQ(s.cell(5, 21)->value_kind, ValueKind::Integer);
  EXPECT_EQ(s.cell(5, 21)->i, 100);
  EXPECT_EQ(format(21), bordered);  // merged copy keeps the left cell's format
  EXPECT_EQ(format(15), bordered);
  EXPECT_EQ(format(18), xlsx::CellFormat{});
  EXPECT_EQ(text(22), "abc");
}

// The right block of a Pair holds the right row's cells whatever the left
// block holds: stretches that equal the left block's cells are copied from
// there, and a cell that differs in format, in its value's bits, or is
// stored on one side only breaks the stretch.
TEST_F(RowFixture, RightBlockHoldsTheRightCellsWhereverTheLeftOnesMatch) {
  xlsx::CellFormat bold;
  bold.font.bold = true;
  const std::uint32_t left_bold = left_book.add_format(bold);
  const std::uint32_t right_bold = right_book.add_format(bold);
  const In left_cells[] = {In(1),   In("same"), In(7),   In(5),    In(),
                           In(0.0), In(1.5),    In("a"), In("b c")};
  const In right_cells[] = {In(1),    In("same"), In(7),   In(),     In("r"),
                            In(-0.0), In(1.5),    In("a"), In("b c")};
  const std::uint32_t left_xfs[] = {0, left_bold, left_bold, 0, 0, 0, 0, 0, left_bold};
  const std::uint32_t right_xfs[] = {0, right_bold, 0, 0, 0, 0, 0, 0, right_bold};
  constexpr std::uint32_t cmax = 9;
  for (std::uint32_t c = 1; c <= cmax; ++c) {
    if (left_cells[c - 1].kind != ValueKind::None)
      left.set(1, c, left_cells[c - 1], left_xfs[c - 1]);
    if (right_cells[c - 1].kind != ValueKind::None) {
      right.set(1, c, right_cells[c - 1], right_xfs[c - 1]);
    }
  }
  EXPECT_TRUE(write(pair_step(1, 1), cmax));
  const Blocks blocks(cmax);
  const auto& s = sheet();
  for (std::uint32_t c = 1; c <= cmax; ++c) {
    const In& want = right_cells[c - 1];
    const std::uint32_t col = blocks.sidx2 + c - 1;
    const RecCell* got = s.cell(5, col);
    EXPECT_EQ(format(col), right_xfs[c - 1] != 0 ? bold : xlsx::CellFormat{}) << "column " << c;
    if (want.kind == ValueKind::None) {
      EXPECT_FALSE(has_value(col)) << "column " << c;
      continue;
    }
    ASSERT_NE(got, nullptr) << "column " << c;
    EXPECT_EQ(got->value_kind, want.kind) << "column " << c;
    EXPECT_EQ(got->text, want.text) << "column " << c;
    EXPECT_EQ(got->i, want.i) << "column " << c;
    EXPECT_EQ(std::signbit(got->d), std::signbit(want.d)) << "column " << c;
    EXPECT_EQ(got->d, want.d) << "column " << c;
  }
  // Column 4 is stored on the left only: its right cell stays empty.
  EXPECT_EQ(s.cell(5, blocks.sidx2 + 3), nullptr);
}

TEST_F(RowFixture, ChangedPairCellJoinsBothValuesWithShrinkAndChangeFormat) {
  xlsx::CellFormat left_format;
  left_format.border.bottom = {"thin", xlsx::Color::rgb(0x00FF00)};
  left_format.font.name = "Arial";
  left_format.fill.pattern = "solid";
  left_format.fill.fg = xlsx::Color::rgb(0xFFFF00);
  left_format.alignment.horizontal = "center";
  left_format.alignment.wrap_text = true;
  left_format.protection.locked = false;
  const std::uint32_t xf = left_book.add_format(left_format);
  left.set(1, 1, In(100), xf);
  right.set(1, 1, In(120));
  EXPECT_TRUE(write(pair_step(1, 1), 1));

  EXPECT_EQ(text(6), "x");
  EXPECT_EQ(text(8), "0.67");  // "100" against "120": 4 of 6 characters match
  EXPECT_EQ(text(19), "100" + mark + "120");
  xlsx::CellFormat expected = left_format;
  expected.alignment = {};
  expected.alignment.shrink_to_fit = true;
  expected.fill = change_fill();
  expected.font = change_font();
  EXPECT_EQ(format(19), expected);
  EXPECT_EQ(format(19).fill.fg, xlsx::Color::rgb(0xB09EB9));
  EXPECT_EQ(format(19).fill.bg, xlsx::Color::rgb(0xB09EB9));
}

struct MergedCase {
  const char* name;
  In left;
  In right;
  std::string merged;  // "<copy>" when the left value is copied unmarked
  bool flagged;
};

class MergedCellCases : public RowFixture, public ::testing::WithParamInterface<MergedCase> {};

TEST_P(MergedCellCases, PairCell) {
  const MergedCase& c = GetParam();
  left.set(1, 1, c.left);
  right.set(1, 1, c.right);
  left.set(1, 2, In("k"));
  right.set(1, 2, In("k"));
  EXPECT_EQ(write(pair_step(1, 1), 2), c.flagged);
  EXPECT_EQ(has_value(6), c.flagged);
  // cmax 2: the merged block is U-V (21-22).
  if (c.merged == "<copy>") {
    EXPECT_EQ(format(21), xlsx::CellFormat{});
    EXPECT_EQ(sheet().cell(5, 21)->value_kind, c.left.kind);
  } else {
    EXPECT_EQ(text(21), c.merged);
    EXPECT_EQ(format(21).fill, change_fill());
    EXPECT_EQ(format(21).font, change_font());
    EXPECT_TRUE(format(21).alignment.shrink_to_fit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, MergedCellCases,
    ::testing::Values(MergedCase{"TextDigitAgainstNumber", In("1"), In(1), "1" + mark + "1", false},
                      MergedCase{"IntegerAgainstEqualDouble", In(1), In(1.0), "<copy>", true},
                      MergedCase{"EmptyAgainstBlank", In(), In(" "), mark + " ", false},
                      MergedCase{"TextAgainstEmpty", In("a"), In(), "a" + mark, true},
                      MergedCase{"TrueAgainstOne", In::boolean(true), In(1), "<copy>", true},
                      MergedCase{"CaseDiffers", In("Ab"), In("ab"), "Ab" + mark + "ab", true},
                      MergedCase{"DateAgainstSameDate", In::date(19000), In::date(19000), "<copy>",
                                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// A changed Pair cell with both values carries the runs of its removed and
// added characters over the same text; the other marked cells are plain, and
// all are plain with plain changes.
TEST_F(RowFixture, ChangedCellsCarryRunsOfTheirChangedCharacters) {
  left.row(1, {In(100), In("abc"), In("a"), In("1"), In("k"), In("x\U0001F600")});
  right.row(1, {In(120), In("xyz"), In(), In(1), In("k"), In("\U0001F600")});
  left.row(2, {In("solo")});
  for (const bool plain : {false, true}) {
    styles.set_plain_changes(plain);
    DetailRows rows(out, tws, {left_book, left}, {right_book, right}, 6, styles);
    rows.write(pair_step(1, 1), 5);
    rows.write({Decision::LeftOnly, 2, 0}, 6);
    // cmax 6: the merged block is AC-AH (29-34).
    const std::vector<std::string> texts = {"100" + mark + "120",
                                            "abc" + mark + "xyz",
                                            "a" + mark,
                                            "1" + mark + "1",
                                            "k",
                                            "x\U0001F600" + mark + "\U0001F600"};
    const auto m = static_cast<std::uint32_t>(mark.size());
    const std::vector<std::vector<xlsx::TextRun>> runs = {
        {{2, 0}, {1, 1}, {m + 1, 0}, {1, 2}, {1, 0}}, {}, {}, {}, {}, {{1, 1}, {4 + m + 4, 0}}};
    for (std::uint32_t c = 0; c < 6; ++c) {
      EXPECT_EQ(sheet().text(5, 29 + c), texts[c]) << c;
      EXPECT_EQ(sheet().cell(5, 29 + c)->runs, plain ? std::vector<xlsx::TextRun>{} : runs[c])
          << c << (plain ? " plain" : "");
      EXPECT_EQ(rec->format(sheet(), 5, 29 + c).font, c == 4 ? xlsx::Font{} : change_font()) << c;
    }
    EXPECT_EQ(sheet().text(6, 29), "solo" + mark);
    EXPECT_TRUE(sheet().cell(6, 29)->runs.empty());
  }
  EXPECT_EQ(rec->run_fonts, (std::vector<xlsx::Font>{removed_font(), added_font()}));
}

TEST_F(RowFixture, LeftOnlyRowMarksEveryMergedCell) {
  xlsx::CellFormat centred;
  centred.alignment.horizontal = "center";
  const std::uint32_t xf = left_book.add_format(centred);
  left.set(3, 1, In("a"));
  left.set(3, 3, In(7), xf);
  EXPECT_TRUE(write({Decision::LeftOnly, 3, 0}, 3));
  // cmax 3: N=14, O-Q left, R=18, S-U right, V=22, W-Y merged, Z=26.
  const auto& s = sheet();
  EXPECT_EQ(text(2), "a 7");
  EXPECT_FALSE(has_value(3));
  EXPECT_EQ(text(6), "x");
  EXPECT_FALSE(has_value(8));
  EXPECT_EQ(s.cell(5, 14)->i, 3);
  EXPECT_EQ(s.cell(5, 22)->i, 3);
  for (std::uint32_t col : {18u, 19u, 20u, 21u, 26u}) EXPECT_FALSE(has_value(col)) << col;
  EXPECT_EQ(text(23), "a" + mark);
  EXPECT_FALSE(has_value(24));
  EXPECT_EQ(text(25), "7" + mark);
  for (std::uint32_t col : {23u, 24u, 25u}) {
    EXPECT_EQ(format(col).fill, change_fill()) << col;
    EXPECT_EQ(format(col).font, change_font()) << col;
  }
  // An empty merged cell keeps the present cell's alignment; a replaced one shrinks.
  EXPECT_EQ(format(24).alignment, xlsx::Alignment{});
  EXPECT_EQ(format(25).alignment.horizontal, "");
  EXPECT_TRUE(format(25).alignment.shrink_to_fit);
  // Gutter cells are grey whether or not they hold a number.
  for (std::uint32_t col : {14u, 18u, 22u, 26u}) EXPECT_EQ(format(col).fill, grey_fill()) << col;
}

TEST_F(RowFixture, RightOnlyRowMirrorsLeftOnly) {
  xlsx::CellFormat italic;
  italic.font.italic = true;
  const std::uint32_t xf = right_book.add_format(italic);
  right.set(2, 2, In("b"), xf);
  EXPECT_TRUE(write({Decision::RightOnly, 0, 2}, 2));
  // cmax 2: N=14, O-P left, Q=17, R-S right, T=20, U-V merged, W=23.
  const auto& s = sheet();
  EXPECT_FALSE(has_value(2));
  EXPECT_EQ(text(3), " b");
  EXPECT_EQ(text(6), "x");
  EXPECT_FALSE(has_value(8));
  EXPECT_EQ(s.cell(5, 17)->i, 2);
  EXPECT_EQ(s.cell(5, 23)->i, 2);
  for (std::uint32_t col : {14u, 15u, 16u, 20u}) EXPECT_FALSE(has_value(col)) << col;
  EXPECT_EQ(format(19), italic);
  EXPECT_FALSE(has_value(21));
  EXPECT_EQ(text(22), mark + "b");
  EXPECT_EQ(format(21).fill, change_fill());
  EXPECT_EQ(format(22).font, change_font());  // the change font replaces the copied italic one
  EXPECT_EQ(format(22).fill, change_fill());
}

TEST_F(RowFixture, NarrowerSheetReadsAsEmptyCells) {
  left.row(1, {In("a"), In("b"), In("c")});
  right.row(1, {In("a")});
  EXPECT_TRUE(write(pair_step(1, 1), 3));
  EXPECT_EQ(text(2), "abc");
  EXPECT_EQ(text(3), "a  ");
  // Merged W-Y: the left values with a change mark on one side only.
  EXPECT_EQ(text(24), "b" + mark);
  EXPECT_EQ(text(25), "c" + mark);
}

TEST_F(RowFixture, CompareColumnsDecideTheFlagButNotTheMergedMarks) {
  set_column_selection("A/A");
  left.row(1, {In("id"), In("old")});
  right.row(1, {In("id"), In("new")});
  EXPECT_FALSE(write(pair_step(1, 1), 2));
  EXPECT_EQ(text(2), "id");
  EXPECT_EQ(text(8), "1.00");
  EXPECT_EQ(text(22), "old" + mark + "new");
  EXPECT_EQ(format(22).fill, change_fill());
}

TEST_F(RowFixture, CompareColumnsBeyondCmaxGiveEmptyJoinedTexts) {
  set_column_selection("/E:F");
  left.row(1, {In("x")});
  right.row(1, {In("y")});
  EXPECT_FALSE(write(pair_step(1, 1), 1));
  EXPECT_FALSE(has_value(2));
  EXPECT_FALSE(has_value(3));
  EXPECT_EQ(text(8), "1.00");
}

TEST_F(RowFixture, OneSidedRowWithEmptyJoinedTextIsStillFlagged) {
  set_column_selection("/E:F");
  left.row(1, {In("x")});
  EXPECT_TRUE(write({Decision::LeftOnly, 1, 0}, 1));
  EXPECT_EQ(text(6), "x");
}

TEST_F(RowFixture, FormulaLikeSourceTextStaysText) {
  left.row(1, {In("=1+1")});
  right.row(1, {In("=1+1")});
  write(pair_step(1, 1), 1);
  const auto& s = sheet();
  for (std::uint32_t col : {2u, 3u, 15u, 17u, 19u}) {
    ASSERT_NE(s.cell(5, col), nullptr) << col;
    EXPECT_EQ(s.cell(5, col)->kind, RecCell::Kind::Value) << col;
    EXPECT_EQ(s.cell(5, col)->text, "=1+1") << col;
  }
}

TEST_F(RowFixture, FlagAndRatioUseTheFullJoinedText) {
  // 40,000 characters over 20,000 distinct ideographs (three bytes each).
  std::string common;
  for (char32_t k = 0; k < 40000; ++k) utf8::append(common, 0x4E00 + k % 20000);
  left.row(1, {In(common + "L")});
  right.row(1, {In(common + "R")});
  EXPECT_TRUE(write(pair_step(1, 1), 1));
  // The text handed to the writer is already cut to the cell limit: the first
  // 32,767 ideographs (one UTF-16 unit each, three bytes).
  EXPECT_EQ(text(2), common.substr(0, std::size_t{3} * 32767));
  EXPECT_EQ(text(8), "1.00");  // 80000 of 80002 characters match
}

TEST_F(RowFixture, ReviewerCellsAreAlignedLeftTop) {
  left.row(1, {In("a")});
  write({Decision::LeftOnly, 1, 0}, 1);
  for (std::uint32_t col : {1u, 4u, 5u, 6u, 7u}) {
    EXPECT_EQ(format(col).alignment.horizontal, "left") << col;
    EXPECT_EQ(format(col).alignment.vertical, "top") << col;
  }
  EXPECT_EQ(format(8), xlsx::CellFormat{});
}

TEST_F(RowFixture, ReviewerCellsOfAnUnflaggedPairAreAlignedLeftTop) {
  left.row(1, {In("a")});
  right.row(1, {In("a")});
  EXPECT_FALSE(write(pair_step(1, 1), 1));
  for (std::uint32_t col : {1u, 4u, 5u, 6u, 7u}) {
    EXPECT_EQ(format(col).alignment.horizontal, "left") << col;
    EXPECT_EQ(format(col).alignment.vertical, "top") << col;
    if (col != 1) {
      EXPECT_FALSE(has_value(col)) << col;
    }
  }
}

// StoredColumns against the columns read straight from the sheet's cells.
TEST(StoredColumns, EachRowGetsItsStoredColumnsUpToCmax) {
  FakeBook book;
  FakeSheet& sheet = book.add("s");
  const std::vector<std::vector<std::int32_t>> rows = {
      {1, 2, 3, 4, 5, 6},  // whole row
      {},                  // not stored
      {3, 4, 5},           // one stretch, not from column 1
      {1, 3, 6},           // gaps
      {6},                 // last column alone
      {2, 3, 5, 6, 8, 9},  // gap, and columns past cmax
      {7, 8},              // only past cmax
      {4, 5, 6, 7},        // a stretch cut at cmax
      {1},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const std::int32_t c : rows[r]) sheet.set(static_cast<std::int64_t>(r) + 1, c, In(1));
  }
  constexpr std::uint32_t cmax = 6;
  const StoredColumns stored(sheet, cmax);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<std::uint16_t> expected;
    for (const std::int32_t c : rows[r]) {
      if (static_cast<std::uint32_t>(c) <= cmax) expected.push_back(static_cast<std::uint16_t>(c));
    }
    const auto got = stored.of_row(static_cast<std::int64_t>(r) + 1);
    EXPECT_EQ(std::vector<std::uint16_t>(got.begin(), got.end()), expected) << "row " << r + 1;
  }
  EXPECT_TRUE(stored.of_row(0).empty());
  EXPECT_TRUE(stored.of_row(static_cast<std::int64_t>(rows.size()) + 1).empty());
}

TEST(StoredColumns, EmptySheetAndZeroColumns) {
  FakeBook book;
  FakeSheet& empty = book.add("e");
  EXPECT_TRUE(StoredColumns(empty, 3).of_row(1).empty());
  FakeSheet& some = book.add("s");
  some.set(1, 1, In(1));
  some.set(2, 2, In(2));
  const StoredColumns none(some, 0);
  EXPECT_TRUE(none.of_row(1).empty());
  EXPECT_TRUE(none.of_row(2).empty());
}

TEST(FixedFormats, ColoursAndFonts) {
  xlsx::Fill purple;
  purple.pattern = "solid";
  purple.fg = purple.bg = xlsx::Color::rgb(0xB09EB9);
  EXPECT_EQ(change_fill(), purple);
  xlsx::Fill grey = purple;
  grey.fg = grey.bg = xlsx::Color::rgb(0xC0C0C0);
  EXPECT_EQ(grey_fill(), grey);
  xlsx::Font bold;
  bold.bold = true;
  EXPECT_EQ(change_font(), bold);
  xlsx::Font grey_colour;
  grey_colour.color = xlsx::Color::rgb(0xC0C0C0);
  EXPECT_EQ(grey_font(), grey_colour);
  EXPECT_EQ(thin_side(), (xlsx::BorderSide{"thin", xlsx::Color::rgb(0x696969)}));
  // The changed characters: bold like the change font, struck through or
  // underlined so that they show in black and white too.
  xlsx::Font removed = bold;
  removed.strike = true;
  removed.color = xlsx::Color::rgb(0x8B0000);
  EXPECT_EQ(removed_font(), removed);
  xlsx::Font added = bold;
  added.underline = "single";
  added.color = xlsx::Color::rgb(0x00008B);
  EXPECT_EQ(added_font(), added);
}

TEST(SimilarityText, RoundsHalfToEvenOnTheExactValue) {
  EXPECT_EQ(similarity_text("abcdefgh", "aijklmno"), "0.12");  // 2/16 = 0.125
  EXPECT_EQ(similarity_text("abcdefgh", "abcijklm"), "0.38");  // 6/16 = 0.375
  EXPECT_EQ(similarity_text("", ""), "1.00");
  EXPECT_EQ(similarity_text("", "a"), "0.00");
  EXPECT_EQ(similarity_text("banana", "bananas"), "0.92");
}

// prefix, n and suffix as one text, built by appends: GCC 12 warns wrongly
// (-Wrestrict) on `"t" + std::to_string(n)` once inlined here.
std::string numbered(std::string_view prefix, int n, std::string_view suffix = {}) {
  std::string text(prefix);
  text += std::to_string(n);
  text += suffix;
  return text;
}

// Steps for rows 1..rows: a Pair of row k with row k, but every `every`-th
// row a left-only and a right-only step.
std::vector<Step> pairs_with_one_sided(int rows, int every) {
  std::vector<Step> steps;
  for (int k = 1; k <= rows; ++k) {
    if (k % every == 0) {
      steps.push_back({Decision::LeftOnly, k, 0});
      steps.push_back({Decision::RightOnly, 0, k});
    } else {
      steps.push_back({Decision::Pair, k, k});
    }
  }
  return steps;
}

// The bytes of `out` saved as `path`.
std::string saved_bytes(xlsx::WorkbookWriter& out, const std::filesystem::path& path) {
  out.save(path);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Two books of `rows` rows of `cmax` cells for a concurrent write, and the
// steps that pair their rows: every fifth right row differs in one cell; the
// formats of both books vary by cell.
struct VariedPair {
  VariedPair(int rows, std::uint32_t cmax);
  FakeBook left_book;
  FakeBook right_book;
  FakeSheet& left = left_book.add("L");
  FakeSheet& right = right_book.add("R");
  std::vector<Step> steps;
};

VariedPair::VariedPair(int rows, std::uint32_t cmax) : steps(pairs_with_one_sided(rows, 11)) {
  xlsx::CellFormat money;
  money.number_format = "#,##0.00";
  xlsx::CellFormat boxed;
  boxed.border.left = {"thin", xlsx::Color::rgb(0x102030)};
  const std::uint32_t formats[] = {0, left_book.add_format(money), left_book.add_format(boxed)};
  right_book.add_format(boxed);
  auto value = [](int row, int col, int salt) -> In {
    switch ((row * 7 + col + salt) % 6) {
      case 0:
        return In(numbered("t", row % 97) + numbered("-", col));
      case 1:
        return In(row * 3 + col);
      case 2:
        return In(row / 8.0 + col);
      case 3:
        return In::date(18000 + row);
      case 4:
        return In();  // a gap in the row
      default:
        return In::boolean(row % 2 == 0);
    }
  };
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= static_cast<int>(cmax); ++col) {
      const In l = value(row, col, 0);
      const In r = row % 5 == 0 && col == 1 + row % static_cast<int>(cmax) ? value(row, col, 1) : l;
      if (l.kind != ValueKind::None) left.set(row, col, l, formats[(row + col) % 3]);
      if (r.kind != ValueKind::None) right.set(row, col, r, (row + col) % 2);
    }
  }
}

// Rows worked out on a second thread while earlier ones are written must give
// the writer the same calls in the same order as one thread: the saved
// workbooks are compared byte for byte (shared strings and formats are
// numbered in the order they are first written). Several batches, the last
// one short; pairs equal and changed, one-sided rows with gaps, all kinds of
// values and formats; fewer batches than the planning thread's ring of
// buffers holds, and many more.
TEST(DetailRowsConcurrently, WriteTheSameWorkbookAsOneThread) {
  set_column_selection("");
  const std::uint32_t cmax = 6;  // batches of 512 rows
  for (const int rows : {1500, 9000}) {
    SCOPED_TRACE(rows);
    VariedPair books(rows, cmax);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tabvane-detail-rows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::int64_t flagged[2] = {};
    std::string bytes[2];
    for (const bool concurrent : {false, true}) {
      auto out = xlsx::new_workbook();
      xlsx::SheetWriter& tws = out->add_sheet("sh00");
      CopyStyles styles(*out);
      DetailRows detail(*out, tws, {books.left_book, books.left}, {books.right_book, books.right},
                        cmax, styles, concurrent);
      flagged[concurrent] = detail.write_all(books.steps, 5, concurrent);
      bytes[concurrent] =
          saved_bytes(*out, dir / (concurrent ? "concurrent.xlsx" : "sequential.xlsx"));
    }
    std::filesystem::remove_all(dir);
    if (rows == 1500) {
      // 136 one-sided pairs of rows, 272 rows; 1,364 pairs of which 273 changed.
      EXPECT_EQ(flagged[false], 272 + 273);
    }
    EXPECT_EQ(flagged[true], flagged[false]);
    EXPECT_GT(bytes[false].size(), 10000u);
    EXPECT_TRUE(bytes[true] == bytes[false]) << "the concurrent write differs";
  }
}

// A failure while rows are planned on the second thread ends the write with
// that failure, whichever batch it is met in, while the writing thread waits
// or writes: nothing hangs and nothing else is thrown.
TEST(DetailRowsConcurrently, AFailureInPlanningEndsTheWrite) {
  set_column_selection("");
  const std::uint32_t cmax = 6;
  VariedPair books(9000, cmax);
  auto write = [&](const std::function<void()>& hook) {
    auto out = xlsx::new_workbook();
    xlsx::SheetWriter& tws = out->add_sheet("sh00");
    CopyStyles styles(*out);
    DetailRows detail(*out, tws, {books.left_book, books.left}, {books.right_book, books.right},
                      cmax, styles, true);
    books.right.on_value(hook);
    detail.write_all(books.steps, 5, true);
  };
  std::size_t total = 0;
  write([&total] { ++total; });
  ASSERT_GT(total, 40'000u);
  // The right cells read before the failure: in the first batch, in one a
  // few batches on, in the last one.
  for (const std::size_t reads : {std::size_t{10}, total / 3, total - 5}) {
    SCOPED_TRACE(reads);
    std::size_t seen = 0;
    try {
      write([&seen, reads] {
        if (++seen == reads) throw std::runtime_error("unreadable cell");
      });
      ADD_FAILURE() << "the write went through";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "unreadable cell");
    }
    EXPECT_EQ(seen, reads);
  }
  books.right.on_value(nullptr);
}

// Kept keys read back exactly, in row order, across blocks: empty keys, one
// longer than a block, rows skipped, a row asked for again or behind the
// last one read, rows whose trim took characters, rows past the end; with
// freed blocks kept for reuse and given back.
TEST(KeptKeys, GiveEachKeyOnceInRowOrder) {
  for (const bool keep : {false, true}) {
    for (const std::size_t long_key : {(std::size_t{1} << 20) + 3, (std::size_t{2} << 20) + 5}) {
      SCOPED_TRACE(keep ? "kept blocks" : "blocks given back");
      SCOPED_TRACE(long_key);
      std::vector<std::string> want;
      std::vector<std::uint8_t> trimmed;
      for (int k = 0; k < 3000; ++k) {
        const std::size_t size = k % 7 == 0 ? 0 : 900 + k % 300;
        want.emplace_back(size, static_cast<char>('a' + k % 26));
        trimmed.push_back(k % 11 == 5 ? 1 : 0);
      }
      want[1500].assign(long_key, 'L');
      KeyList list;
      for (std::size_t k = 0; k < want.size(); ++k) list.push_back(want[k], trimmed[k] != 0);
      KeptKeys kept(std::move(list), keep);
      std::int64_t last = 0;
      for (std::int64_t row = 1; row <= 3000; ++row) {
        if (row % 13 == 0) continue;  // never asked for
        if (row % 17 == 0) {
          EXPECT_FALSE(kept.take(last)) << "row " << last << " again";
        }
        const std::optional<std::string_view> key = kept.take(row);
        const auto k = static_cast<std::size_t>(row - 1);
        if (trimmed[k]) {
          EXPECT_FALSE(key) << "row " << row;
        } else {
          ASSERT_TRUE(key) << "row " << row;
          EXPECT_TRUE(*key == want[k]) << "row " << row;
        }
        last = row;
      }
      EXPECT_FALSE(kept.take(2999));
      EXPECT_FALSE(kept.take(3001));
    }
  }
  KeptKeys none;
  EXPECT_FALSE(none.take(1));
}

// A row's joined text taken from its key (where the key columns are the
// compare columns) must be the one joined from its cells: the workbooks are
// compared byte for byte with those written without key lists, for column
// selections where keys and joins agree and where they do not. Rows whose
// last value ends in white space (which the key's trim takes), that end in
// a gap or in cells outside the compare columns, empty texts, a right sheet
// narrower than the left, one-sided rows; on one thread and on two.
TEST(DetailRowsFromKeys, WriteTheSameWorkbookAsJoiningTheCells) {
  FakeBook left_book;
  FakeBook right_book;
  FakeSheet& left = left_book.add("L");
  FakeSheet& right = right_book.add("R");
  const std::uint32_t cmax = 5;
  const int rows = 1200;
  auto value = [](int row, int col) -> In {
    switch ((row * 3 + col * 5) % 9) {
      case 0:
        return In(numbered("w", row % 13, " "));  // trailing space
      case 1:
        return In("x\u3000");  // ideographic space at the end
      case 2:
        return In("");
      case 3:
        return In();  // a gap
      case 4:
        return In(row * 0.5);
      case 5:
        return In::date(18000 + row % 40);
      default:
        return In(numbered("t", row % 29));
    }
  };
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= static_cast<int>(cmax); ++col) {
      const In l = value(row, col);
      if (l.kind != ValueKind::None) left.set(row, col, l);
      // The right sheet is one column narrower; every seventh row differs.
      const In r = row % 7 == 0 ? value(row + 1, col) : l;
      if (col < static_cast<int>(cmax) && r.kind != ValueKind::None) right.set(row, col, r);
    }
  }
  const std::vector<Step> steps = pairs_with_one_sided(rows, 10);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tabvane-detail-keys-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* selection : {"", "B:D", "A,C/A,C", "B/B:D", "/C", "A:E/B"}) {
    set_column_selection(selection);
    for (const bool concurrent : {false, true}) {
      std::string bytes[2];
      for (const bool from_keys : {false, true}) {
        KeyLists keys = build_key_lists(left, right, false);
        // One writer thread: the bytes compared are those of the rows.
        auto out = xlsx::new_workbook(xlsx::default_deflate_level, 1);
        xlsx::SheetWriter& tws = out->add_sheet("sh00");
        CopyStyles styles(*out);
        DetailRows detail(*out, tws, {left_book, left}, {right_book, right}, cmax, styles,
                          concurrent, from_keys ? &keys : nullptr);
        detail.write_all(steps, 5, concurrent);
        bytes[from_keys] = saved_bytes(*out, dir / "keys.xlsx");
      }
      EXPECT_GT(bytes[false].size(), 10000u);
      EXPECT_TRUE(bytes[true] == bytes[false])
          << "columns \"" << selection << "\", concurrent " << concurrent;
    }
  }
  set_column_selection("");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tabvane
