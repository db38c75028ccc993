// Tests of row keys, the right trim and the similarity ratio.
#include "engine/keys.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/columns.h"
#include "memory_sheet.h"
#include "support/utf8.h"

namespace tabvane {
namespace {

using testing::MemorySheet;

// Sets the key-column text for one test and restores "all columns" after it.
class KeyColumns {
 public:
  explicit KeyColumns(const std::string& text) {
    diffstr = text;
    diffcols = parse_column_spec(text);
  }
  ~KeyColumns() {
    diffstr.clear();
    diffcols = {};
  }
};

MemorySheet sample_row() {
  MemorySheet ws;
  ws.set(1, 1, CellValue::of_text("ab"));
  ws.set(1, 3, CellValue::of_int(12));
  ws.set(1, 4, CellValue::of_bool(true));
  return ws;
}

TEST(RowKey, JoinsCellTextsWithASpaceForEmptyCells) {
  const MemorySheet ws = sample_row();
  EXPECT_EQ(gmax(ws).rows, 1);
  EXPECT_EQ(gmax(ws).cols, 4);
  EXPECT_EQ(gt(ws, 1, 4), "ab 12True");
  EXPECT_EQ(gt(ws, 1, 6), "ab 12True  ");
  EXPECT_EQ(gt(ws, 2, 3), "   ");
}

TEST(RowKey, ReadsOnlyTheKeyColumns) {
  const MemorySheet ws = sample_row();
  {
    const KeyColumns keys("A,C");
    EXPECT_EQ(gt(ws, 1, 4), "ab12");
  }
  {
    const KeyColumns keys("B,F:G");  // beyond the last column: nothing at all
    EXPECT_EQ(gt(ws, 1, 4), " ");
  }
  {
    const KeyColumns keys(",");
    EXPECT_EQ(gt(ws, 1, 4), "");
  }
  {
    const KeyColumns keys("A:ZZZZZZZZ");
    EXPECT_EQ(gt(ws, 1, 4), "ab 12True");
  }
}

TEST(RowKey, EmptyTextAddsNothingAndEmptyCellAddsASpace) {
  MemorySheet ws;
  ws.set(1, 2, CellValue::of_text("x"));
  ws.set(2, 1, CellValue::of_text("x"));
  ws.set(3, 1, CellValue::of_text(""));
  ws.set(3, 2, CellValue::of_text("x"));
  ws.set(4, 1, CellValue::of_int(1));
  ws.set(5, 1, CellValue::of_double(1.0));
  const auto keys = key_list(ws);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0], " x");
  EXPECT_EQ(keys[1], "x ");
  EXPECT_EQ(keys[2], "x");
  EXPECT_EQ(keys[3], "1 ");
  EXPECT_EQ(keys[4], "1.0 ");
  EXPECT_NE(right_trim(keys[0]), right_trim(keys[1]));
}

TEST(RowKey, KeyListUsesTheSheetsOwnWidth) {
  MemorySheet narrow;
  narrow.set(1, 1, CellValue::of_text("a"));
  narrow.set_size({2, 3});
  MemorySheet wide;
  wide.set(1, 1, CellValue::of_text("a"));
  wide.set_size({2, 5});
  const auto l = key_list(narrow);
  const auto r = key_list(wide);
  EXPECT_EQ(l, (std::vector<std::string>{"a  ", "   "}));
  EXPECT_EQ(r, (std::vector<std::string>{"a    ", "     "}));
  EXPECT_EQ(right_trim(l[0]), right_trim(r[0]));
  EXPECT_EQ(right_trim(l[1]), "");
  EXPECT_TRUE(key_list(MemorySheet{}).empty());
}

// The untrimmed join of a row's key cells up to its last key cell with a
// value, read cell by cell: gt without the spaces of the empty key cells
// after that cell.
std::string join_to_last_value(const MemorySheet& ws, std::int64_t row, std::int32_t cmax) {
  std::string key = gt(ws, row, cmax);
  for (std::int32_t c = cmax; c >= 1 && (!is_key_column(c) || ws.value(row, c).empty()); --c) {
    if (is_key_column(c)) key.pop_back();
  }
  return key;
}

TEST(RowKey, TrimmedKeysFromStoredCellsEqualTheTrimmedDenseKeys) {
  // Rows with gaps, leading gaps, empty texts, trailing white space of
  // several kinds (in a value, in an empty text after a gap, a value that is
  // white space only), a cell beyond the used size, stored cells without a
  // value, rows without a stored cell and rows past the last stored one.
  MemorySheet ws;
  ws.set(1, 1, CellValue::of_text("ab"));
  ws.set(1, 4, CellValue::of_int(12));
  ws.set(2, 3, CellValue::of_text(""));
  ws.set(2, 5, CellValue::of_text("x "));
  ws.set(4, 6, CellValue::of_bool(false));
  ws.set(5, 2, CellValue::none());
  ws.set(6, 6, CellValue::of_text("\u3000"));
  ws.set(7, 9, CellValue::of_text("beyond"));
  ws.set(9, 1, CellValue::of_text("a\t"));
  ws.set(9, 2, CellValue::of_text("b\u00a0\u2003"));
  ws.set(10, 1, CellValue::of_text("c"));
  ws.set(10, 3, CellValue::of_text(""));
  ws.set(11, 2, CellValue::of_text(" \u0085"));
  ws.set(11, 5, CellValue::none());
  ws.set(12, 3, CellValue::of_text("mid \u2028"));
  ws.set(12, 4, CellValue::of_double(2.5));
  ws.set(13, 7, CellValue::of_text("\n"));
  ws.set_size({16, 7});
  for (const char* columns : {"", "A,C:D,F", "B", "Z", "A:B,E:G", "C"}) {
    KeyColumns selection(columns);
    const auto walk = [&](const auto& visit) {
      ws.visit_stored([&](std::int64_t r, std::int32_t c) { visit(r, c, ws.value(r, c)); });
    };
    const KeyList sparse = trimmed_key_list(ws, walk);
    const std::vector<std::string> dense = key_list(ws);
    ASSERT_EQ(sparse.size(), dense.size());
    for (std::size_t k = 0; k < dense.size(); ++k) {
      const auto row = static_cast<std::int64_t>(k + 1);
      EXPECT_EQ(sparse[k], right_trim(dense[k])) << "columns " << columns << " row " << row;
      const std::string joined = join_to_last_value(ws, row, 7);
      EXPECT_EQ(sparse.trimmed(k), right_trim(joined).size() != joined.size())
          << "columns " << columns << " row " << row;
    }
  }
}

// A walk that comes back to an earlier row or column is not followed there:
// the keys are those of the cells in order.
TEST(RowKey, TrimmedKeysSkipCellsThatGoBack) {
  MemorySheet ws;
  ws.set(1, 1, CellValue::of_text("a"));
  ws.set(1, 3, CellValue::of_text("c"));
  ws.set(2, 2, CellValue::of_text("b"));
  const auto walk = [&](const auto& visit) {
    visit(1, 1, ws.value(1, 1));
    visit(1, 3, ws.value(1, 3));
    visit(1, 2, CellValue::of_text("late"));
    visit(2, 2, ws.value(2, 2));
    visit(1, 4, CellValue::of_text("late"));
  };
  const KeyList keys = trimmed_key_list(ws, walk);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], "a c");
  EXPECT_EQ(keys[1], " b");
}

TEST(WhiteSpace, IsExactlyTheTwentyNineCharacters) {
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_white_space(c)) found.push_back(c);
  }
  const std::vector<char32_t> expected = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
      0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
      0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(found, expected);
}

TEST(RightTrim, RemovesOnlyTrailingWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"   ", ""},
      {" a b ", " a b"},
      {"a\t\n\r\x0b\x0c\x1c\x1f", "a"},
      {"a\u3000\u00a0\u2028\u205f\u0085", "a"},
      {"a\u200b", "a\u200b"},  // zero width space is not white space
      {"a\u3000b\u3000", "a\u3000b"},
      {"\u3042 ", "\u3042"},
      {"x\xe3\x80", "x\xe3\x80"},  // a cut sequence is kept
      {"\u2001", ""},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(right_trim(text), trimmed) << text;
}

// The trim walks backwards; a forward decoding of random byte soups (white
// space, cut and stray sequences) must agree on where the text ends.
TEST(RightTrim, AgreesWithAForwardWalkOnMalformedText) {
  const std::vector<std::string> pieces = {
      " ",    "\t",   "a",        "\u3000",   "\u2000", "\u0085", "\u00a0",       "\U0001F600",
      "\xe3", "\x80", "\xe3\x80", "\xf0\x9f", "\xc2",   "\xff",   "\xed\xa0\x80", "\xc0\xa0"};
  std::mt19937 rng(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    std::size_t keep = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (!is_white_space(utf8::next(text, pos))) keep = pos;
    }
    ASSERT_EQ(right_trim(text).size(), keep) << round;
  }
}

TEST(Ratio, KnownValues) {
  struct Case {
    const char* a;
    const char* b;
    double ratio;
  };
  const std::vector<Case> cases = {
      {"", "", 1.0},
      {"", "a", 0.0},
      {"a", "", 0.0},
      {"abcd", "abce", 0.75},
      {"banana", "bananas", 12.0 / 13.0},
      {"apple", "bananas", 1.0 / 6.0},
      {"banana", "cherry", 0.0},
      {"abc", "abc", 1.0},
      {"\u3042\u3044", "\u3042\u3046", 0.5},  // code points, not bytes
      {"\U0001F600x", "\U0001F601x", 0.5},
      // The tie rule: "ab" and "ba" both match one character; the run first
      // in text1 ("a") is taken, which leaves "b" unmatchable.
      {"ab", "ba", 0.5},
      {"abxcd", "cdxab", 0.4},
  };
  for (const auto& c : cases) EXPECT_EQ(similarity_ratio(c.a, c.b), c.ratio) << c.a << "|" << c.b;
}

TEST(Ratio, SimilarityTestIncludesTheThreshold) {
  // M = 3, T = 10: 0.6 exactly as the threshold "0.60" reads.
  EXPECT_DOUBLE_EQ(similarity_ratio("abcde", "abcxy"), 0.6);
  EXPECT_TRUE(is_similar("abcde", "abcxy", 0.60));
  EXPECT_FALSE(is_similar("abcde", "abcxy", 0.65));
  EXPECT_TRUE(is_similar("abcd", "abce", 0.75));
  EXPECT_FALSE(is_similar("abcd", "abce", 1.00));
  EXPECT_TRUE(is_similar("", "", 1.00));
}

TEST(Ratio, LongNumericRowsDifferingInOneCellStaySimilar) {
  std::string a;
  for (int k = 0; k < 60; ++k) a += std::to_string(1000 + k * 7);
  std::string b = a;
  b.replace(100, 4, "9999");
  EXPECT_GT(similarity_ratio(a, b), 0.97);
}

}  // namespace
}  // namespace tabvane
