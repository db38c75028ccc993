// Column letters both ways.
#include "support/sheet_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tabvane {
namespace {

TEST(SheetGrid, ColumnLettersBothWays) {
  // Letters act as digits 1 to 26 with no zero, so 702 is 26 * 26 + 26, ZZ, and 703 is 676 + 26 +
  // 1, AAA. Column 0 pairs with the empty text.
  const std::pair<std::uint64_t, const char*> cols[] = {{0, ""},
                                                        {1, "A"},
                                                        {14, "N"},
                                                        {26, "Z"},
                                                        {27, "AA"},
                                                        {52, "AZ"},
                                                        {53, "BA"},
                                                        {702, "ZZ"},
                                                        {703, "AAA"},
                                                        {16384, "XFD"},
                                                        {16385, "XFE"},
                                                        {321272406, "ZZZZZZ"},
                                                        {4294967295u, "MWLQKWU"}};
  for (const auto& [col, letters] : cols) {
    EXPECT_EQ(column_letters(col), letters) << col;
    // Text already in the string must stay in front of the letters.
    std::string out = "x";
    append_column_letters(out, col);
    EXPECT_EQ(out.substr(1), letters) << col;
    EXPECT_EQ(out.front(), 'x');
    // The cap of 2^40 lies above the largest column listed, so it alters no result.
    EXPECT_EQ(column_number(letters, std::int64_t{1} << 40), static_cast<std::int64_t>(col))
        << letters;
  }
  // One way only: this number does not fit the signed result of column_number.
  EXPECT_EQ(column_letters(UINT64_MAX), "GKGWBYLWRXTLPO");
}

TEST(SheetGrid, EveryColumnOfTheSheetRoundTrips) {
  for (std::int64_t c = 1; c <= max_sheet_columns; ++c) {
    const std::string letters = column_letters(static_cast<std::uint64_t>(c));
    // The cap is one past the last column, so no column of the sheet can be mistaken for a capped
    // result.
    ASSERT_EQ(column_number(letters, max_sheet_columns + 1), c) << letters;
  }
  EXPECT_EQ(column_letters(static_cast<std::uint64_t>(max_sheet_columns)), "XFD");
}

TEST(SheetGrid, ColumnNumbersEitherCaseAndHeldAtTheCap) {
  EXPECT_EQ(column_number("xfd", 1 << 20), 16384);
  EXPECT_EQ(column_number("xFd", 1 << 20), 16384);
  EXPECT_EQ(column_number("XFE", 16385), 16385);
  // AAAA is 17576 + 676 + 26 + 1 = 18279, which is held at 16385.
  EXPECT_EQ(column_number("AAAA", 16385), 16385);
  // 200 letters overflow 64 bits by far, so the value has to be held while the letters are read,
  // not afterwards.
  EXPECT_EQ(column_number(std::string(200, 'Z'), 16385), 16385);
  EXPECT_EQ(column_number(std::string(200, 'z'), std::int64_t{1} << 40), std::int64_t{1} << 40);
}

TEST(SheetGrid, ColumnLettersAreAsciiLettersOnly) {
  for (const char c : std::string("AZaz")) EXPECT_TRUE(is_column_letter(c)) << c;
  // The first four are the ASCII neighbours of A, Z, a and z; the last two are negative where char
  // is signed.
  for (const char c : std::string("@[`{0 $\x80\xff")) EXPECT_FALSE(is_column_letter(c)) << c;
}

}  // namespace
}  // namespace tabvane
