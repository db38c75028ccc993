// The command line's sheet pairs: the --pair text and the default pairs.
#include "cli/pair_option.h"

#include <gtest/gtest.h>

namespace tabvane::cli {
namespace {

// The first field becomes part of the generated test's name, so it must be unique and hold only
// characters GoogleTest allows there; the last four are the fields expected from the text.
struct PairCase {
  const char* name;  // of the test case
  const char* text;
  const char* sh1;
  const char* sh2;
  // Compared as text, not as a number; a pair that gives no threshold gets "1.00".
  const char* thr;
  const char* col;
};

class PairTexts : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairTexts, Parse) {
  const PairCase& c = GetParam();
  const shdataclass pair = parse_pair_option(c.text);
  EXPECT_EQ(pair.sh1, c.sh1);
  EXPECT_EQ(pair.sh2, c.sh2);
  EXPECT_EQ(pair.thr, c.thr);
  EXPECT_EQ(pair.col, c.col);
}

// Only the first three separators split, so "L::R::1.00::A::B" leaves "A::B" as the columns, and
// their blanks stay untrimmed.
INSTANTIATE_TEST_SUITE_P(
    Valid, PairTexts,
    ::testing::Values(
        PairCase{"SheetsOnly", "L::R", "L", "R", "1.00", ""},
        PairCase{"Threshold", "Sheet 1::シート２::0.85", "Sheet 1", "シート２", "0.85", ""},
        PairCase{"Columns", "L::R::1.00::A,C/D", "L", "R", "1.00", "A,C/D"},
        PairCase{"ColumnsKeepBlanks", "L::R::1.00:: A , B ", "L", "R", "1.00", " A , B "},
        PairCase{"EmptyColumns", "L::R::1.00::", "L", "R", "1.00", ""},
        PairCase{"LowestThreshold", "L::R::0.10::", "L", "R", "0.10", ""},
        PairCase{"ColumnsMayHoldTheSeparator", "L::R::1.00::A::B", "L", "R", "1.00", "A::B"},
        PairCase{"NamesLikeFormulas", "=A1::=B1", "=A1", "=B1", "1.00", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairTexts, Invalid) {
  // Columns need the threshold 1.00: "L::R::0.80::A" throws, while the empty columns of
  // "L::R::0.10::" above pass.
  for (const char* text : {"L", "L:R", "::R", "L::", "L::R::", "L::R::0.33", "L::R::1", "L::R::1.0",
                           "L::R::0.05", "L::R::0.80::A", "L::R::1.05"}) {
    EXPECT_THROW(parse_pair_option(text), PairOptionError) << text;
  }
}

TEST(Thresholds, NineteenTexts) {
  int count = 0;
  // Tries each hundredth from 0.00 to 1.00; steps of 0.05 from 0.10 to 1.00 give (100 - 10) / 5 +
  // 1 = 19 accepted texts.
  for (int k = 0; k <= 100; ++k) {
    char text[8];
    std::snprintf(text, sizeof text, "%d.%02d", k / 100, k % 100);
    if (is_threshold_text(text)) ++count;
  }
  EXPECT_EQ(count, 19);
  EXPECT_TRUE(is_threshold_text("0.55"));
  EXPECT_FALSE(is_threshold_text(" 0.55"));
}

TEST(DefaultPairs, CommonTitlesInLeftOrder) {
  // Titles match case-sensitively, so "A" pairs with nothing, and "c" comes first although the
  // right list has it last.
  const auto pairs = default_pairs({"c", "a", "OnlyLeft", "b"}, {"a", "b", "c", "A"});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].sh1, "c");
  EXPECT_EQ(pairs[1].sh1, "a");
  EXPECT_EQ(pairs[2].sh2, "b");
  EXPECT_EQ(pairs[2].thr, "1.00");
  EXPECT_EQ(pairs[2].col, "");
}

TEST(DefaultPairs, NoneOrTooManyIsAnError) {
  // No common title throws instead of giving an empty list.
  EXPECT_THROW(default_pairs({"a"}, {"A"}), PairOptionError);
  std::vector<std::string> titles;
  for (int k = 0; k < 32; ++k) {
    char title[8];
    std::snprintf(title, sizeof title, "s%d", k);
    titles.emplace_back(title);
  }
  // Exactly 32 common titles still pass; the 33rd, added next, makes the same call throw.
  EXPECT_EQ(default_pairs(titles, titles).size(), 32u);
  titles.push_back("s32");
  EXPECT_THROW(default_pairs(titles, titles), PairOptionError);
}

}  // namespace
}  // namespace tabvane::cli
