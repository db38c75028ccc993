// Differential tests against Python: similarity ratios against difflib's
// SequenceMatcher (autojunk off), bit for bit, and double cell texts against repr().
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/keys.h"
#include "engine/matcher.h"
#include "support/utf8.h"
#include "values/cell_value.h"

namespace tabvane {
namespace {

namespace fs = std::filesystem;
using Text = std::vector<char32_t>;

// The ratio functions take UTF-8 while the script gets code points, so both sides start from the
// same Text. The generator leaves out surrogates, which have no valid UTF-8 form.
std::string to_utf8(const Text& t) {
  std::string out;
  for (const char32_t c : t) utf8::append(out, c);
  return out;
}

std::string to_hex_list(const Text& t) {
  std::string out;
  // The longest piece is a comma, six hex digits and the terminator, eight bytes in all.
  char buf[16];
  for (std::size_t k = 0; k < t.size(); ++k) {
    std::snprintf(buf, sizeof buf, k == 0 ? "%x" : ",%x", static_cast<unsigned>(t[k]));
    out += buf;
  }
  return out;
}

// Seeded random texts: alphabets from one letter to the whole code space,
// independent pairs, edited copies and long repeated runs.
class TextGen {
 public:
  // A fixed seed repeats the same cases from run to run, but the distribution's algorithm is left
  // to the standard library, so another library may draw other cases.
  explicit TextGen(std::uint64_t seed) : rng_(seed) {}

  // Draws from 0 to n - 1, both included. n must be at least 1, which is why callers add 1 to
  // sizes that may be zero.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  Text alphabet() {
    switch (below(8)) {
      case 0:
        return {U'a'};
      case 1:
        return {U'a', U'b'};
      case 2:
        return {U'a', U'b', U'c', U'd'};
      case 3:
        return range(U'a', 26);
      case 4:
        return {U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U'.', U'-', U' '};
      case 5:
        return range(U'\u4E00', 40);
      case 6:
        return {U'a', U'b', U'\U0001F600', U'\U0001F601', U'\U00010348', U'\u3000'};
      default: {
        Text t;
        // Takes 2 to 61 draws; a code point may come up twice, which only makes it more frequent
        // in the texts.
        const int n = 2 + below(60);
        for (int k = 0; k < n; ++k) t.push_back(any_code_point());
        return t;
      }
    }
  }

  Text random_text(std::size_t n, const Text& alpha) {
    Text t(n);
    for (auto& c : t) c = alpha[static_cast<std::size_t>(below(static_cast<int>(alpha.size())))];
    return t;
  }

  // Runs of one character, of random lengths.
  Text runs_text(std::size_t n, const Text& alpha) {
    Text t;
    while (t.size() < n) {
      const char32_t c = alpha[static_cast<std::size_t>(below(static_cast<int>(alpha.size())))];
      // The run is cut to the room left, so the text ends at exactly n characters. Half of the
      // runs are drawn from 1 to 8 characters, the others from 1 to 200.
      const std::size_t len = std::min<std::size_t>(n - t.size(), 1 + below(below(2) ? 8 : 200));
      t.insert(t.end(), len, c);
    }
    return t;
  }

  // `t` with `edits` random insertions, deletions, replacements and block moves.
  Text edited(Text t, int edits, const Text& alpha) {
    for (int e = 0; e < edits; ++e) {
      // pos may be one past the end: an insertion there appends, while a deletion or replacement
      // does nothing, so fewer than `edits` changes can take effect.
      const int pos = t.empty() ? 0 : below(static_cast<int>(t.size()) + 1);
      const char32_t c = alpha[static_cast<std::size_t>(below(static_cast<int>(alpha.size())))];
      switch (below(4)) {
        case 0:
          t.insert(t.begin() + pos, c);
          break;
        case 1:
          if (pos < static_cast<int>(t.size())) t.erase(t.begin() + pos);
          break;
        case 2:
          if (pos < static_cast<int>(t.size())) t[static_cast<std::size_t>(pos)] = c;
          break;
        default: {
          // With fewer than four characters, size / 4 would be 0 and below() would get an empty
          // range.
          if (t.size() < 4) break;
          const int len = 1 + below(static_cast<int>(t.size()) / 4);
          const int from = below(static_cast<int>(t.size()) - len + 1);
          Text block(t.begin() + from, t.begin() + from + len);
          t.erase(t.begin() + from, t.begin() + from + len);
          // The target is drawn after the block is cut out, so it is a position in the shortened
          // text. With 8 characters and a block of 2, `to` runs from 0 to 6, where 6 puts the
          // block at the end.
          const int to = below(static_cast<int>(t.size()) + 1);
          t.insert(t.begin() + to, block.begin(), block.end());
        }
      }
    }
    return t;
  }

  // One alphabet serves both sides, so even independent texts share characters. Lengths are drawn
  // from 0 to max_len, so empty texts occur too.
  std::pair<Text, Text> pair(std::size_t max_len) {
    const Text alpha = alphabet();
    const std::size_t la = static_cast<std::size_t>(below(static_cast<int>(max_len) + 1));
    switch (below(4)) {
      case 0:
        return {random_text(la, alpha),
                random_text(static_cast<std::size_t>(below(static_cast<int>(max_len) + 1)), alpha)};
      case 1: {
        Text a = random_text(la, alpha);
        // The number of edits grows with the length: 120 characters get 0 to 25 edits, an empty
        // text 0 or 1.
        return {a, edited(a, below(1 + static_cast<int>(la) / 5 + 1), alpha)};
      }
      case 2: {
        Text a = runs_text(la, alpha);
        return {a, edited(a, below(6), alpha)};
      }
      default: {
        // A short unit repeated, so that many equally long runs compete.
        const Text unit = random_text(1 + static_cast<std::size_t>(below(5)), alpha);
        Text a;
        while (a.size() < la) a.insert(a.end(), unit.begin(), unit.end());
        // Whole units are appended, so `a` can pass la by up to four characters. Each side gets
        // its own 0 to 3 edits, which shift the repeats against each other.
        return {edited(a, below(4), alpha), edited(a, below(4), alpha)};
      }
    }
  }

 private:
  static Text range(char32_t first, int n) {
    Text t;
    for (int k = 0; k < n; ++k) t.push_back(first + static_cast<char32_t>(k));
    return t;
  }
  char32_t any_code_point() {
    // Draws again for control characters below 0x20 and for surrogates, so the accepted code
    // points stay equally likely.
    for (;;) {
      const auto c = static_cast<char32_t>(below(0x110000));
      if (c >= 0x20 && (c < 0xD800 || c > 0xDFFF)) return c;
    }
  }
  std::mt19937_64 rng_;
};

// Runs the Python script once over `input` lines; returns its output lines.
std::vector<std::string> run_python(const std::vector<std::string>& input) {
  // The folder carries the running test's name, so tests running at the same time do not overwrite
  // each other's files. This needs a current test: outside one the pointer is null.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir =
      fs::path(::testing::TempDir()) / (std::string("tabvane_oracle_") + info->name());
  fs::create_directories(dir);
  const fs::path in = dir / "in.txt";
  const fs::path out = dir / "out.txt";
  {
    // The inner scope closes the stream, which flushes the lines to disk before the script reads
    // them. Binary mode keeps line ends as a single '\n'.
    std::ofstream f(in, std::ios::binary);
    for (const auto& line : input) f << line << '\n';
  }
  const std::string cmd = std::string(TABVANE_PYTHON) + " " + TABVANE_DIFFLIB_SCRIPT + " " +
                          in.string() + " " + out.string();
  // A failed run is recorded but does not stop here; the callers' size checks end the test when
  // lines are missing.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> lines;
  std::ifstream f(out, std::ios::binary);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  fs::remove_all(dir);
  return lines;
}

TEST(RatioOracle, EqualsDifflibBitForBit) {
  TextGen gen(20261215);
  std::vector<std::pair<Text, Text>> cases = {{{}, {}}, {{U'a'}, {}}, {{}, {U'a'}}};
  for (int k = 0; k < 4000; ++k) cases.push_back(gen.pair(k % 4 == 0 ? 12 : 120));
  // Long texts: small alphabets make difflib slow, so they stay shorter.
  for (int k = 0; k < 120; ++k) {
    auto [a, b] = gen.pair(2000);
    // When a is short it becomes an edited copy of b. If b is short too, the loop below appends b
    // again and again; the added U'z' makes it end even when b is empty.
    if (a.size() < 200) a = gen.edited(b, 3, {U'x', U'y'});
    while (a.size() < 200) a.insert(a.end(), b.begin(), b.end()), a.push_back(U'z');
    if (b.size() < 200) b = gen.edited(a, 1 + gen.below(40), {U'a', U'\U0001F600', U'9'});
    std::size_t distinct_limit = std::max(a.size(), b.size());
    Text all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    // Sorting first lets unique count the distinct characters of both texts together. With four or
    // fewer, both are cut to 700; otherwise the limit is the longer length and the resizes change
    // nothing.
    if (std::unique(all.begin(), all.end()) - all.begin() <= 4) distinct_limit = 700;
    a.resize(std::min(a.size(), distinct_limit));
    b.resize(std::min(b.size(), distinct_limit));
    cases.emplace_back(std::move(a), std::move(b));
  }
  // Sparse rows: long blank runs with a few values, edited on one side.
  for (int k = 0; k < 30; ++k) {
    const std::size_t n = 200 + static_cast<std::size_t>(gen.below(400));
    Text a(n, U' ');
    for (int v = gen.below(12); v > 0; --v) {
      const Text value =
          gen.random_text(1 + static_cast<std::size_t>(gen.below(6)), {U'1', U'2', U'x'});
      const auto at = static_cast<std::size_t>(gen.below(static_cast<int>(n)));
      // A value that starts near the end is clipped, so the row keeps its n characters.
      std::copy_n(value.begin(), std::min(value.size(), n - at),
                  a.begin() + static_cast<std::ptrdiff_t>(at));
    }
    cases.emplace_back(a, gen.edited(a, gen.below(8), {U' ', U'1', U'y'}));
  }
  std::vector<std::string> input;
  for (const auto& [a, b] : cases) input.push_back(to_hex_list(a) + "|" + to_hex_list(b));
  const auto expected = run_python(input);
  // Must stop the test on a mismatch, because the loop below indexes expected by case number.
  ASSERT_EQ(expected.size(), cases.size());
  int long_cases = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& [a, b] = cases[k];
    if (a.size() >= 200 && b.size() >= 200) ++long_cases;
    const double want = std::strtod(expected[k].c_str(), nullptr);
    const double got = similarity_ratio(to_utf8(a), to_utf8(b));
    // Comparing bytes allows no tolerance: a difference in the last bit fails, and so would 0.0
    // against -0.0.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << "case " << k << ": " << got << " vs " << want << " (" << input[k].substr(0, 200) << ")";
  }
  // Edits can shorten a text below 200 characters, so not every long pair counts; this makes sure
  // that enough of them did.
  EXPECT_GE(long_cases, 100);
}

// The blocks behind the ratio, as difflib lists them: the same runs, joined
// where they continue each other, in the same order.
TEST(MatchingBlocksOracle, EqualDifflibs) {
  TextGen gen(20261217);
  std::vector<std::pair<Text, Text>> cases = {
      {{}, {}}, {{U'a'}, {}}, {{U'a', U'b'}, {U'b', U'a'}}, {{U'x', U'a', U'b'}, {U'a', U'b'}}};
  for (int k = 0; k < 3000; ++k) cases.push_back(gen.pair(k % 3 == 0 ? 10 : 150));
  for (int k = 0; k < 40; ++k) {
    Text a = gen.random_text(800 + static_cast<std::size_t>(gen.below(800)), gen.alphabet());
    cases.emplace_back(a, gen.edited(a, 1 + gen.below(30), {U'a', U'\U0001F600', U'9'}));
  }
  std::vector<std::string> input;
  // The "b " prefix asks the script for matching blocks instead of a ratio.
  for (const auto& [a, b] : cases) input.push_back("b " + to_hex_list(a) + "|" + to_hex_list(b));
  const auto expected = run_python(input);
  ASSERT_EQ(expected.size(), cases.size());
  Matcher matcher;
  std::vector<Matcher::Block> blocks;
  int joined = 0;  // cases where two of the search's runs became one
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const auto& [a, b] = cases[k];
    // Both calls below compare `a` with the text set here. One matcher and one block list serve
    // all cases, so state left from an earlier pair would show up as a mismatch.
    matcher.set_text2(b);
    const std::size_t count = matcher.matches(a);
    matcher.matching_blocks(a, blocks);
    std::string got;
    std::size_t total = 0;
    for (const Matcher::Block& m : blocks) {
      // Builds the form the script prints: "xab" against "ab" gives "1,0,2", a run of two starting
      // at 1 on the left and 0 on the right.
      if (!got.empty()) got += ';';
      got += std::to_string(m.i) + "," + std::to_string(m.j) + "," + std::to_string(m.size);
      total += m.size;
    }
    ASSERT_EQ(got, expected[k]) << "case " << k << ": " << input[k].substr(0, 200);
    ASSERT_EQ(total, count) << "case " << k;
    if (blocks.size() > 1) {
      for (std::size_t n = 1; n < blocks.size(); ++n) {
        // Counts neighbours that touch on the left. "ab" against "axb" gives 0,0,1 and 1,2,1: they
        // touch on the left, but the x parts them on the right, so they stay two blocks.
        if (blocks[n - 1].i + blocks[n - 1].size == blocks[n].i) ++joined;
      }
    }
  }
  // Neighbours on one side only are kept apart (and were met).
  EXPECT_GT(joined, 0);
}

TEST(CellTextOracle, DoublesMatchPythonRepr) {
  std::mt19937_64 rng(7);
  std::vector<double> values;
  for (int k = 0; k < 20000; ++k) {
    double d = 0;
    if (k % 3 == 0) {
      // Random bits reach every exponent, subnormals included. NaNs and infinities are skipped, so
      // fewer than 20000 values may be tested.
      const std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
      if (!std::isfinite(d)) continue;
    } else if (k % 3 == 1) {
      // Decimal-looking values near the plain/scientific switch.
      const double mant = static_cast<double>(rng() % 100000) / 1000.0;
      // Gives 0 to 99.999 times a power of ten from -22 to 21.
      d = mant * std::pow(10.0, static_cast<int>(rng() % 44) - 22);
    } else {
      // Hundredths from -10000.00 to 10000.00. The cast to a signed type comes before the
      // subtraction, which would otherwise wrap around.
      d = static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 100.0;
    }
    values.push_back(d);
  }
  std::vector<std::string> input;
  for (const double d : values) {
    // The value travels as its bit pattern in hex, so no decimal conversion on the way can alter
    // it.
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    char buf[32];
    std::snprintf(buf, sizeof buf, "d %llx", static_cast<unsigned long long>(bits));
    input.push_back(buf);
  }
  const auto expected = run_python(input);
  ASSERT_EQ(expected.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    ASSERT_EQ(cell_text(CellValue::of_double(values[k])), expected[k]) << input[k];
  }
}

}  // namespace
}  // namespace tabvane
