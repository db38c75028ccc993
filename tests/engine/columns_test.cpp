// Tests of the column text grammar and the column selection.
#include "engine/columns.h"

#include <gtest/gtest.h>

#include <vector>

namespace tabvane {
namespace {

using Cols = std::vector<std::int64_t>;

// Letters act as digits 1 to 26 with no zero, so "AA" is 1 * 26 + 1 = 27 and "XFD" is 24 * 676 + 6
// * 26 + 4 = 16384. Case makes no difference.
TEST(ColumnLetters, ConvertsBijectiveBase26) {
  EXPECT_EQ(col_letter_to_number(""), 0);
  EXPECT_EQ(col_letter_to_number("A"), 1);
  EXPECT_EQ(col_letter_to_number("z"), 26);
  EXPECT_EQ(col_letter_to_number("AA"), 27);
  EXPECT_EQ(col_letter_to_number("aZ"), 52);
  EXPECT_EQ(col_letter_to_number("ZZ"), 702);
  EXPECT_EQ(col_letter_to_number("AAA"), 703);
  EXPECT_EQ(col_letter_to_number("XFD"), 16384);
  EXPECT_EQ(col_letter_to_number("ZZZZZZ"), 321272406);
}

// Forty Zs and forty-one As give the same number, so the value stops at a cap instead of wrapping.
// The digit after forty letters must still throw: reaching the cap does not end the check of the
// remaining characters.
TEST(ColumnLetters, OverlongReferencesSaturatePastTheLastColumn) {
  const std::int64_t big = col_letter_to_number(std::string(40, 'Z'));
  EXPECT_GT(big, 16384);
  EXPECT_EQ(col_letter_to_number(std::string(41, 'A')), big);
  EXPECT_THROW(col_letter_to_number(std::string(40, 'Z') + "1"), ColumnSpecError);
}

TEST(ColumnLetters, RejectsAnythingButLetters) {
  for (const char* bad : {"A1", "$A", " A", "A ", "Ａ", "ı", "-", "1"}) {
    try {
      col_letter_to_number(bad);
      ADD_FAILURE() << bad;
    } catch (const ColumnSpecError& e) {
      EXPECT_EQ(e.what(), std::string("不正な列指定: ") + bad);
    }
  }
}

TEST(ColumnSpec, SplitsAtTheFirstSlash) {
  EXPECT_EQ(split_by_slash(""), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(split_by_slash("A,C"), (std::pair<std::string, std::string>{"A,C", ""}));
  EXPECT_EQ(split_by_slash("/B:D"), (std::pair<std::string, std::string>{"", "B:D"}));
  EXPECT_EQ(split_by_slash("A/"), (std::pair<std::string, std::string>{"A", ""}));
  EXPECT_EQ(split_by_slash("A/B/C"), (std::pair<std::string, std::string>{"A", "B/C"}));
}

struct SpecCase {
  const char* spec;
  Cols members;  // up to 20
};

// Empty items add nothing, but an empty end of a range counts as column 0, so ":" gives {0} and
// "C:" gives 0 to 3. Ends may come in either order, and white space next to a comma or colon is
// dropped, wide and no-break spaces included.
TEST(ColumnSpec, ParsesValidLists) {
  const std::vector<SpecCase> cases = {
      {"", {}},
      {",", {}},
      {" , ,\t", {}},
      {"A,C", {1, 3}},
      {"a:c", {1, 2, 3}},
      {"A : C", {1, 2, 3}},
      {"C:A", {1, 2, 3}},
      {"A:B,B:C", {1, 2, 3}},
      {"A,,C", {1, 3}},
      {",A,C,", {1, 3}},
      {"A ,C", {1, 3}},
      {"A\u3000,\u3000C", {1, 3}},
      {"A\u00a0:\u2003C", {1, 2, 3}},
      {":", {0}},
      {"A:", {0, 1}},
      {":A", {0, 1}},
      {"C:", {0, 1, 2, 3}},
      {"E,B:C,T", {2, 3, 5, 20}},
      {"A:ZZZZZZ", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_column_spec(c.spec).members_up_to(20), c.members) << c.spec;
  }
}

// White space is dropped beside a separator but not at the outer ends of the list, so " A,C" fails
// on " A". A range splits at its first colon, which leaves "B:C" as the bad end of "A:B:C".
TEST(ColumnSpec, NamesTheOffendingReference) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"A1", "A1"},           {"A:B:C", "B:C"},    {" A,C", " A"}, {"A,C ", "C "},
      {"   ", "   "},         {"A B", "A B"},      {"Ａ", "Ａ"},   {"A，B", "A，B"},
      {"a$b:c", "a$b"},       {"A,\tb1 ,C", "b1"}, {"x:1", "1"},   {"B/C", "B/C"},
      {"A\u3000", "A\u3000"}, {"A;B", "A;B"},
  };
  for (const auto& [spec, col] : cases) {
    try {
      parse_column_spec(spec);
      ADD_FAILURE() << spec;
    } catch (const ColumnSpecError& e) {
      EXPECT_EQ(e.what(), std::string("不正な列指定: ") + col) << spec;
    }
  }
}

TEST(ColumnSpec, HugeRangesStayCheapAndExact) {
  const ColumnSet set = parse_column_spec("ZZZZZZZZZZZZZZZZ:B, XFD:XFE, D");
  EXPECT_FALSE(set.contains(1));
  for (std::int64_t c = 2; c <= 16384; ++c) ASSERT_TRUE(set.contains(c)) << c;
  // XFD:XFE and D both lie inside the first item's range, which runs from 2 up to the cap.
  EXPECT_LE(set.ranges().size(), 2u);
  const ColumnSet beyond = parse_column_spec("XFE:ZZZZZZZZZZZZZZZ");
  for (std::int64_t c = 0; c <= 16384; ++c) ASSERT_FALSE(beyond.contains(c)) << c;
}

// The set against a plain per-column model of the grammar on random lists.
TEST(ColumnSet, AddMatchesAPlainModel) {
  std::uint32_t seed = 12345;
  // The fixed seed repeats the same lists on each run. The shift skips the low bits, which have
  // short periods in a generator modulo a power of two.
  auto rnd = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (int round = 0; round < 300; ++round) {
    ColumnSet set;
    std::vector<bool> model(60, false);
    const int items = rnd(8);
    for (int k = 0; k < items; ++k) {
      const int x = rnd(60);
      // Repeating x gives single columns; otherwise y may be below x, so add must take its ends in
      // either order.
      const int y = rnd(3) == 0 ? x : rnd(60);
      set.add(x, y);
      for (int c = std::min(x, y); c <= std::max(x, y); ++c) model[c] = true;
    }
    for (int c = 0; c < 60; ++c) ASSERT_EQ(set.contains(c), model[c]) << round << " " << c;
    for (std::size_t r = 1; r < set.ranges().size(); ++r) {
      // Ranges stay sorted with a gap of at least one column: 3-5 and 6-8 must have merged into
      // 3-8, since 6 > 5 + 1 is false.
      ASSERT_GT(set.ranges()[r].first, set.ranges()[r - 1].second + 1);
    }
  }
}

TEST(ColumnSelection, TextDecidesWhetherAllColumnsCount) {
  diffstr = "";
  diffcols = {};
  diffstr3 = "";
  diffcols2 = {};
  EXPECT_TRUE(is_key_column(1));
  EXPECT_TRUE(is_compare_column(16384));
  // "," parses to an empty set just like "", yet it selects no column, so the text must be set
  // along with the set.
  diffstr = ",";
  diffcols = parse_column_spec(diffstr);
  EXPECT_FALSE(is_key_column(1));
  diffstr3 = "B:D";
  diffcols2 = parse_column_spec(diffstr3);
  EXPECT_FALSE(is_compare_column(1));
  EXPECT_TRUE(is_compare_column(3));
  EXPECT_FALSE(is_compare_column(5));
  // These globals outlive the test, so they go back to selecting all columns. A failed EXPECT does
  // not return early, so the reset still runs.
  diffstr = diffstr3 = "";
  diffcols = diffcols2 = {};
}

}  // namespace
}  // namespace tabvane
