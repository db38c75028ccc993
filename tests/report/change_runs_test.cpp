// The runs of removed and added characters in a changed cell's text: a table
// of text pairs with the runs they must give, each also checked against the
// runs that difflib's matching blocks give.
#include "report/change_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/constants.h"
#include "support/utf8.h"

namespace tabvane {
namespace {

namespace fs = std::filesystem;

constexpr ChangeFonts fonts{7, 9};

// The text with its removed characters as [-..-], its added ones as {+..+},
// and the change mark as " => "; "plain" when there are no runs. Checks that
// the runs cover the text and end on character boundaries.
std::string shown(std::string_view left, std::string_view right,
                  const std::vector<xlsx::TextRun>& runs) {
  if (runs.empty()) return "plain";
  std::string text(left);
  text += chgmk;
  text += right;
  std::string out;
  std::size_t at = 0;
  std::size_t pos = 0;  // decoding position: runs must end where a character ends
  for (const xlsx::TextRun& run : runs) {
    EXPECT_GT(run.bytes, 0u);
    const std::string_view piece = std::string_view(text).substr(at, run.bytes);
    at += run.bytes;
    while (pos < at) utf8::next(text, pos);
    EXPECT_EQ(pos, at) << "a run ends inside a character";
    if (run.font == fonts.removed) {
      out += "[-" + std::string(piece) + "-]";
    } else if (run.font == fonts.added) {
      out += "{+" + std::string(piece) + "+}";
    } else {
      EXPECT_EQ(run.font, 0u);
      out += piece;
    }
  }
  EXPECT_EQ(at, text.size());
  const std::string mark(chgmk);
  const std::size_t k = out.find(mark);
  if (k != std::string::npos) out.replace(k, mark.size(), " => ");
  return out;
}

std::string shown(std::string_view left, std::string_view right) {
  std::vector<xlsx::TextRun> runs;
  const bool marked = change_runs(left, right, fonts, runs);
  EXPECT_EQ(marked, !runs.empty());
  return shown(left, right, runs);
}

// The same rendering made from difflib's matching blocks ("i,j,size;...").
std::string shown_from_blocks(std::string_view left, std::string_view right,
                              const std::string& blocks) {
  std::vector<char32_t> a, b;
  utf8::decode(left, a);
  utf8::decode(right, b);
  std::vector<char> left_common(a.size(), 0), right_common(b.size(), 0);
  std::size_t common = 0;
  std::size_t from = 0;
  while (from < blocks.size()) {
    std::size_t end = blocks.find(';', from);
    if (end == std::string::npos) end = blocks.size();
    unsigned i = 0, j = 0, n = 0;
    EXPECT_EQ(std::sscanf(blocks.substr(from, end - from).c_str(), "%u,%u,%u", &i, &j, &n), 3);
    for (unsigned k = 0; k < n; ++k) left_common.at(i + k) = right_common.at(j + k) = 1;
    common += n;
    from = end + 1;
  }
  if (left.empty() || right.empty() || common == 0 || (common == a.size() && common == b.size()) ||
      a.size() > max_marked_chars || b.size() > max_marked_chars) {
    return "plain";
  }
  auto side = [](const std::vector<char32_t>& t, const std::vector<char>& kept, const char* open,
                 const char* close) {
    std::string out;
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (!kept[k] && (k == 0 || kept[k - 1])) out += open;
      utf8::append(out, t[k]);
      if (!kept[k] && (k + 1 == t.size() || kept[k + 1])) out += close;
    }
    return out;
  };
  return side(a, left_common, "[-", "-]") + " => " + side(b, right_common, "{+", "+}");
}

std::string hex_list(std::string_view s) {
  std::vector<char32_t> t;
  utf8::decode(s, t);
  std::string out;
  char buf[16];
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::snprintf(buf, sizeof buf, k == 0 ? "%x" : ",%x", static_cast<unsigned>(t[k]));
    out += buf;
  }
  return out;
}

// difflib's matching blocks of each pair, from one Python run.
std::vector<std::string> difflib_blocks(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  const fs::path dir = fs::path(::testing::TempDir()) / "tabvane_change_runs";
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "in.txt", std::ios::binary);
    for (const auto& [a, b] : pairs) f << "b " << hex_list(a) << "|" << hex_list(b) << "\n";
  }
  const std::string cmd = std::string(TABVANE_PYTHON) + " " + TABVANE_DIFFLIB_SCRIPT + " " +
                          (dir / "in.txt").string() + " " + (dir / "out.txt").string();
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> lines;
  std::ifstream f(dir / "out.txt", std::ios::binary);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  fs::remove_all(dir);
  return lines;
}

struct Case {
  const char* what;
  std::string left;
  std::string right;
  std::string want;
};

TEST(ChangeRuns, TableAgreesWithDifflib) {
  // Texts up to the bound: characters that differ, so that difflib is quick.
  std::string a4000;
  for (char32_t c = 0; c + 1 < max_marked_chars; ++c) utf8::append(a4000, U'\u4E00' + c);
  const std::vector<Case> cases = {
      {"insert", "abcd", "abXcd", "abcd => ab{+X+}cd"},
      {"delete", "abXcd", "abcd", "ab[-X-]cd => abcd"},
      {"replace", "abcd", "abxd", "ab[-c-]d => ab{+x+}d"},
      {"replace several", "the red car", "the blue car", "the [-r-]e[-d-] car => the {+blu+}e car"},
      {"number as text", "37602", "38602", "3[-7-]602 => 3{+8+}602"},
      {"first longest run wins", "100", "120", "10[-0-] => 1{+2+}0"},
      {"Japanese", "仕様書_第3版_2024年4月1日改訂", "仕様書_第3版_2024年4月11日改訂",
       "仕様書_第3版_2024年4月1日改訂 => 仕様書_第3版_2024年4月1{+1+}日改訂"},
      {"Japanese replaced", "東京都港区", "東京都品川区", "東京都[-港-]区 => 東京都{+品川+}区"},
      {"surrogate pairs changed", "a\U0001F600b", "a\U0001F601b",
       "a[-\U0001F600-]b => a{+\U0001F601+}b"},
      {"surrogate pair common", "\U0001F600x\U00020BB7", "\U0001F600y\U00020BB7",
       "\U0001F600[-x-]\U00020BB7 => \U0001F600{+y+}\U00020BB7"},
      {"change mark in a value", "a \u21D2 b", "a \u21D2 c", "a \u21D2 [-b-] => a \u21D2 {+c+}"},
      {"line feeds", "x\ny", "x\nz", "x\n[-y-] => x\n{+z+}"},
      {"at the bound", a4000 + "b", a4000 + "c", a4000 + "[-b-] => " + a4000 + "{+c+}"},
      {"over the bound", a4000 + "bb", a4000 + "c", "plain"},
      {"over the bound on the right", "ab", a4000 + "ab", "plain"},
      {"over the cell limit", std::string(20000, 'x') + "1", std::string(20000, 'x') + "2",
       "plain"},
      {"no common characters", "abc", "xyz", "plain"},
      {"no common characters, Japanese", "東京", "大阪", "plain"},
      {"same characters (a number and its text)", "1", "1", "plain"},
      {"empty left", "", "x", "plain"},
      {"empty right", "x", "", "plain"},
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  // Texts over the bound are plain whatever difflib says (and it is slow on them).
  for (const Case& c : cases) {
    const bool long_text = std::max(c.left.size(), c.right.size()) > 4 * max_marked_chars;
    pairs.emplace_back(long_text ? "" : c.left, long_text ? "" : c.right);
  }
  const std::vector<std::string> blocks = difflib_blocks(pairs);
  ASSERT_EQ(blocks.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::string got = shown(c.left, c.right);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(shown_from_blocks(c.left, c.right, blocks[k]), c.want) << c.what << " (difflib)";
  }
}

// Runs are appended after those of earlier cells, never joined to them, and
// a plain cell leaves the list as it was.
TEST(ChangeRuns, AppendsToEarlierRuns) {
  std::vector<xlsx::TextRun> runs{{5, 0}};
  EXPECT_FALSE(change_runs("abc", "xyz", fonts, runs));
  EXPECT_EQ(runs, (std::vector<xlsx::TextRun>{{5, 0}}));
  ASSERT_TRUE(change_runs("ab", "ac", fonts, runs));
  const auto mark = static_cast<std::uint32_t>(chgmk.size());
  EXPECT_EQ(runs, (std::vector<xlsx::TextRun>{{5, 0}, {1, 0}, {1, 7}, {mark + 1, 0}, {1, 9}}));
}

}  // namespace
}  // namespace tabvane
