// Aligner against alg in its decision loop on seeded random key lists: the
// same decisions, one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>

#include "engine/align.h"
#include "engine/bounds.h"
#include "engine/keys.h"
#include "lcs_path_test.h"
#include "step_printing.h"

namespace tabvane {
namespace {

using Keys = std::vector<std::string>;

// The nineteen threshold texts read as doubles, as the comparison run reads them.
double threshold_of(int step) {
  char text[8];
  std::snprintf(text, sizeof text, "%.2f", 0.10 + 0.05 * step);
  return std::strtod(text, nullptr);
}

// Random key lists with small alphabets, so that duplicates, near-equal
// keys, trailing blanks and swapped rows are common.
class KeyGen {
 public:
  explicit KeyGen(std::uint64_t seed) : rng_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string key(const std::string& alphabet, int max_len) {
    std::string k;
    const int len = below(max_len + 1);
    for (int c = 0; c < len; ++c)
      k += alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
    if (below(5) == 0) k += below(2) ? " " : "\u3000";
    return k;
  }

  std::string near(std::string k, const std::string& alphabet) {
    const int edits = 1 + below(2);
    for (int e = 0; e < edits; ++e) {
      const char c = alphabet[static_cast<std::size_t>(below(static_cast<int>(alphabet.size())))];
      const std::size_t pos =
          k.empty() ? 0 : static_cast<std::size_t>(below(static_cast<int>(k.size()) + 1));
      if (below(2) || pos >= k.size()) {
        k.insert(pos, 1, c);
      } else {
        k[pos] = c;
      }
    }
    return k;
  }

  std::pair<Keys, Keys> lists() {
    static const char* alphabets[] = {"ab",  "abc",   "abcde",
                                      "a b", "xyz01", "\xe3\x81\x82\xe3\x81\x84"};
    std::string alphabet = alphabets[below(6)];
    if (alphabet == "\xe3\x81\x82\xe3\x81\x84") alphabet = "ab";  // single bytes only for edits
    const int size_class = below(20);
    const int n = size_class < 14   ? below(31)
                  : size_class < 19 ? 30 + below(120)
                                    : 150 + below(250);
    const int max_len = 1 + below(below(2) ? 4 : 12);
    // A pool of keys, some near-equal to others.
    Keys pool;
    const int pool_size = 1 + below(std::max(2, n / (1 + below(4))));
    for (int k = 0; k < pool_size; ++k) {
      pool.push_back(k > 0 && below(3) == 0
                         ? near(pool[static_cast<std::size_t>(below(k))], alphabet)
                         : key(alphabet, max_len));
    }
    auto draw = [&] {
      return pool[static_cast<std::size_t>(below(static_cast<int>(pool.size())))];
    };
    Keys left;
    for (int k = 0; k < n; ++k) left.push_back(draw());
    Keys right;
    if (below(3) == 0) {
      const int m = below(n + 10);
      for (int k = 0; k < m; ++k) right.push_back(draw());
    } else {
      // An edited copy: rows inserted, deleted, changed and swapped.
      for (std::size_t k = 0; k < left.size(); ++k) {
        switch (below(10)) {
          case 0:
            right.push_back(draw());
            right.push_back(left[k]);
            break;
          case 1:
            break;
          case 2:
            right.push_back(near(left[k], alphabet));
            break;
          case 3:
            if (k + 1 < left.size()) {
              right.push_back(left[k + 1]);
              right.push_back(left[k]);
              ++k;
              break;
            }
            [[fallthrough]];
          default:
            right.push_back(left[k] + (below(8) == 0 ? " " : ""));
        }
      }
    }
    if (below(2)) std::swap(left, right);
    return {left, right};
  }

 private:
  std::mt19937_64 rng_;
};

// Checks that `aligner` makes the decisions `want`, then Done.
void expect_decisions(Aligner& aligner, const std::vector<Step>& want, int round, double t) {
  for (std::size_t k = 0; k <= want.size(); ++k) {
    const Step got = aligner.next();
    if (k == want.size()) {
      ASSERT_EQ(got.decision, Decision::Done) << "round " << round;
      break;
    }
    ASSERT_EQ(got, want[k]) << "round " << round << ", decision " << k << ", threshold " << t;
  }
}

TEST(AlignmentDifferential, SameDecisionsAsAlgInItsLoop) {
  KeyGen gen(4242);
  int decisions = 0;
  int similar_pairs = 0;
  for (int round = 0; round < 3000; ++round) {
    const auto [left, right] = gen.lists();
    const double t = threshold_of(gen.below(19));
    const std::vector<Step> want = alg_steps(left, right, t);
    Aligner aligner(left, right, t);
    expect_decisions(aligner, want, round, t);
    if (HasFatalFailure()) return;
    for (const Step& step : want) {
      if (step.decision == Decision::Pair &&
          right_trim(left[static_cast<std::size_t>(step.i - 1)]) !=
              right_trim(right[static_cast<std::size_t>(step.j - 1)])) {
        ++similar_pairs;
      }
    }
    decisions += static_cast<int>(want.size());
  }
  // The cases exercise what they are meant to.
  EXPECT_GT(decisions, 100000) << decisions;
  EXPECT_GT(similar_pairs, 1000) << similar_pairs;
}

// The same from key lists built as the sheets' are (trimmed, with their
// hashes) and from lists whose keys keep their trailing white space.
TEST(AlignmentDifferential, KeyListsDecideAsAlgInItsLoop) {
  KeyGen gen(9191);
  int decisions = 0;
  for (int round = 0; round < 1500; ++round) {
    const auto [left, right] = gen.lists();
    const double t = threshold_of(gen.below(19));
    const bool trim = round % 2 == 0;
    KeyList left_keys;
    KeyList right_keys;
    for (const std::string& k : left) left_keys.push_back(trim ? right_trim(k) : k);
    for (const std::string& k : right) right_keys.push_back(trim ? right_trim(k) : k);
    const std::vector<Step> want = alg_steps(left, right, t);
    Aligner aligner(left_keys, right_keys, t);
    expect_decisions(aligner, want, round, t);
    if (HasFatalFailure()) return;
    decisions += static_cast<int>(want.size());
  }
  EXPECT_GT(decisions, 50000) << decisions;
}

// Row-like keys of 20 to 300 characters: numbers, words and Japanese texts
// run together, as wide sheets give them, so the bounds run on patterns of
// one, two and more 64-bit words; the right list is an edited copy whose
// changed rows differ in a token or two, so similar hits come at every
// threshold.
class RowKeyGen {
 public:
  explicit RowKeyGen(std::uint64_t seed) : rng_(seed) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string token() {
    static const char* words[] = {"alpha",  "bravo", "東京", "大阪",
                                  "検査済", "OK",    " ",    "2024-05-01"};
    if (below(2) == 0) return words[below(8)];
    std::string digits;
    for (int k = 1 + below(7); k > 0; --k) digits += static_cast<char>('0' + below(10));
    return digits;
  }

  std::string key(int length_class) {
    const int tokens = length_class == 0   ? 3 + below(6)
                       : length_class == 1 ? 12 + below(10)
                                           : 40 + below(20);
    std::string k;
    for (int t = 0; t < tokens; ++t) k += token();
    return k;
  }

  std::string changed(const std::string& k) {
    // Replaces a stretch of bytes on a character boundary by a fresh token.
    std::size_t pos = static_cast<std::size_t>(below(static_cast<int>(k.size()) + 1));
    while (pos < k.size() && (static_cast<unsigned char>(k[pos]) & 0xC0) == 0x80) ++pos;
    std::size_t end = std::min(k.size(), pos + static_cast<std::size_t>(below(8)));
    while (end < k.size() && (static_cast<unsigned char>(k[end]) & 0xC0) == 0x80) ++end;
    return k.substr(0, pos) + token() + k.substr(end);
  }

  std::pair<Keys, Keys> lists() {
    const int length_class = below(3);
    const int n = below(length_class == 2 ? 16 : 36);
    Keys left;
    for (int k = 0; k < n; ++k) {
      left.push_back(k > 0 && below(6) == 0 ? left[static_cast<std::size_t>(below(k))]
                                            : key(length_class));
    }
    Keys right;
    for (const std::string& k : left) {
      switch (below(8)) {
        case 0:
          right.push_back(key(length_class));
          right.push_back(k);
          break;
        case 1:
          break;
        case 2:
        case 3:
          right.push_back(changed(below(2) ? k : changed(k)));
          break;
        default:
          right.push_back(below(6) == 0 ? k + "\u3000" : k);
      }
    }
    if (below(2)) std::swap(left, right);
    return {left, right};
  }

 private:
  std::mt19937_64 rng_;
};

TEST(AlignmentDifferential, SameDecisionsAsAlgOnLongRowKeys) {
  RowKeyGen gen(777);
  int decisions = 0;
  int similar_pairs = 0;
  for (int round = 0; round < 1500; ++round) {
    const auto [left, right] = gen.lists();
    const double t = threshold_of(gen.below(19));
    const std::vector<Step> want = alg_steps(left, right, t);
    EXPECT_EQ(align_all(left, right, t), want) << "round " << round << ", threshold " << t;
    decisions += static_cast<int>(want.size());
    for (const Step& s : want) {
      if (s.decision == Decision::Pair &&
          right_trim(left[static_cast<std::size_t>(s.i - 1)]) !=
              right_trim(right[static_cast<std::size_t>(s.j - 1)])) {
        ++similar_pairs;
      }
    }
  }
  EXPECT_GT(decisions, 20000) << decisions;
  EXPECT_GT(similar_pairs, 3000) << similar_pairs;
}

// Keys that are permutations of one text pass every character-count bound:
// only the LCS bound (on patterns of two to five words, side by side or not)
// and the ratio decide. Some keys are a few swaps away from another, so that
// pairs are found too.
TEST(AlignmentDifferential, SameDecisionsAsAlgOnPermutedKeys) {
  std::mt19937_64 rng(4242);
  const std::size_t lengths[] = {100, 130, 190, 250, 300};
  int similar_pairs = 0;
  for (int round = 0; round < 40; ++round) {
    const std::size_t length = lengths[static_cast<std::size_t>(round) % std::size(lengths)];
    const std::size_t alphabet = round % 2 == 0 ? 62 : 6;
    std::string base;
    for (std::size_t k = 0; k < length; ++k)
      base += "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[k % alphabet];
    auto permuted = [&] {
      std::string key = base;
      std::shuffle(key.begin(), key.end(), rng);
      return key;
    };
    auto swapped = [&](std::string key) {
      for (int k = 0; k < 3; ++k) std::swap(key[rng() % key.size()], key[rng() % key.size()]);
      return key;
    };
    std::vector<std::string> left;
    std::vector<std::string> right;
    for (int k = 0; k < 24; ++k) {
      left.push_back(permuted());
      right.push_back(rng() % 3 == 0 ? swapped(left.back()) : permuted());
    }
    const double t = threshold_of(static_cast<int>(rng() % 19));
    const std::vector<Step> want = alg_steps(left, right, t);
    EXPECT_EQ(align_all(left, right, t), want) << "round " << round << ", threshold " << t;
    for (const Step& s : want) similar_pairs += s.decision == Decision::Pair ? 1 : 0;
  }
  EXPECT_GT(similar_pairs, 100) << similar_pairs;
}

// Long lists of row-like keys, as disjoint key columns give them: a running
// number on each side, then tokens; a few right keys are edited copies of
// left keys some rows away, and a few keys on both sides are longer than a
// PatternGroup takes. Most searches run long, past the point where the tiles
// (a group of the held side's keys against the other side's keys in step)
// decide the candidates, and find their similar hit, if any, deep down.
// The same decisions as alg, on every LCS path (one the processor lacks is
// reported as skipped).
class LongSearches : public OnEachLcsPath {};

TEST_P(LongSearches, SameDecisionsAsAlgOnDisjointRowKeys) {
  RowKeyGen gen(9090);
  int similar_pairs = 0;
  int long_keys = 0;
  for (int round = 0; round < 4; ++round) {
    const int n = 110 + gen.below(40);
    auto row_key = [&](char side, int k) {
      char number[16];
      std::snprintf(number, sizeof number, "%c%06d", side, k);
      if (gen.below(15) == 0) {
        ++long_keys;
        return number + gen.key(2);
      }
      return number + gen.key(1);
    };
    Keys left;
    Keys right;
    for (int k = 0; k < n; ++k) left.push_back(row_key('L', k));
    for (int k = 0; k < n; ++k) {
      const int source = k - 20 + gen.below(40);
      right.push_back(gen.below(10) == 0 && source >= 0 && source < n
                          ? gen.changed(left[static_cast<std::size_t>(source)])
                          : row_key('R', k));
    }
    const double t = threshold_of(8 + round % 3);  // 0.50 to 0.60
    const std::vector<Step> want = alg_steps(left, right, t);
    ASSERT_EQ(align_all(left, right, t), want) << "round " << round << ", threshold " << t;
    for (const Step& s : want) similar_pairs += s.decision == Decision::Pair ? 1 : 0;
  }
  EXPECT_GT(similar_pairs, 10) << similar_pairs;
  EXPECT_GT(long_keys, 20) << long_keys;
}

INSTANTIATE_TEST_SUITE_P(Paths, LongSearches, each_lcs_path(), lcs_path_name);

}  // namespace
}  // namespace tabvane
