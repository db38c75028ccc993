// Tests of the row alignment: worked examples and edge cases, through alg in
// its decision loop and Aligner alike.
#include "engine/align.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "engine/keys.h"
#include "step_printing.h"

namespace tabvane {
namespace {

using Keys = std::vector<std::string>;

Step pair(std::int64_t i, std::int64_t j) { return {Decision::Pair, i, j}; }
Step left(std::int64_t i) { return {Decision::LeftOnly, i, 0}; }
Step right(std::int64_t j) { return {Decision::RightOnly, 0, j}; }

struct Case {
  const char* name;
  Keys left, right;
  double threshold;
  std::vector<Step> steps;
  std::vector<int> flags;  // flag out per decision, Done included (empty: not checked)
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"example 1: row inserted on the right",
       {"A", "B", "C", "D"},
       {"A", "X", "B", "C", "D"},
       1.00,
       {pair(1, 1), right(2), pair(2, 3), pair(3, 4), pair(4, 5)},
       {0, 1, 1, 1, 1, 1}},
      {"example 2: changed row found by similarity",
       {"apple", "banana", "cherry"},
       {"apple", "bananas", "cherry"},
       0.80,
       {pair(1, 1), pair(2, 2), pair(3, 3)},
       {0, 1, 1, 1}},
      {"example 3: exact hit beats an earlier similar hit",
       {"abcd", "X"},
       {"abce", "abcd"},
       0.70,
       {right(1), pair(1, 2), left(2)},
       {1, 1, 1, 1}},
      {"example 4: the flag decides which row of a swap pairs",
       {"B", "P", "Q"},
       {"A", "B", "Q", "P"},
       1.00,
       {right(1), pair(1, 2), left(2), pair(3, 3), right(4)},
       {1, 1, 0, 0, 0, 0}},
      {"example 4: the same swap met with flag 0",
       {"P", "Q"},
       {"Q", "P"},
       1.00,
       {right(1), pair(1, 2), left(2)},
       {}},
      {"example 5: nothing in common",
       {"A", "B", "C"},
       {"X", "Y", "Z"},
       1.00,
       {left(1), left(2), left(3), right(1), right(2), right(3)},
       {1, 0, 0, 0, 0, 0, 0}},
      {"both lists empty", {}, {}, 0.5, {}, {0}},
      {"left list empty", {}, {"a", "b"}, 1.00, {right(1), right(2)}, {0, 0, 0}},
      {"right list empty", {"a", "b"}, {}, 0.10, {left(1), left(2)}, {0, 0, 0}},
      {"search cut short by the end of the right list",
       {"A", "B", "C"},
       {"A", "C"},
       1.00,
       {pair(1, 1), left(2), pair(3, 2)},
       {}},
      {"tie-break going to the right",
       {"A", "M"},
       {"X", "A", "N"},
       1.00,
       {right(1), pair(1, 2), right(3), left(2)},
       {}},
      {"trailing white space is an exact hit",
       {"a \u3000", "   ", "b"},
       {"a", "", "b\t"},
       1.00,
       {pair(1, 1), pair(2, 2), pair(3, 3)},
       {}},
      {"duplicate keys pair in order", {"A", "A"}, {"A", "A"}, 1.00, {pair(1, 1), pair(2, 2)}, {}},
      {"first similar candidate wins over a better later one",
       {"abcdefgh", "zz"},
       {"abcdefxy", "abcdefgX"},
       0.70,
       {pair(1, 1), left(2), right(2)},
       {}},
      {"similar hit later on the left side",
       {"qqqq", "abcdefgh"},
       {"abcdefgX"},
       0.80,
       {left(1), pair(2, 1)},
       {}},
      // A ratio equal to the threshold passes, one just below it does not, on
      // keys of one, two and four 64-bit words of bounds.
      {"ratio 3/5 at the threshold 0.60", {"abcde"}, {"abcxy"}, 0.60, {pair(1, 1)}, {}},
      {"ratio 3/5 below the threshold 0.65", {"abcde"}, {"abcxy"}, 0.65, {left(1), right(1)}, {}},
      {"ratio 1/2 of 100-character keys at 0.50",
       {std::string(50, 'a') + std::string(50, 'b')},
       {std::string(50, 'a') + std::string(50, 'c')},
       0.50,
       {pair(1, 1)},
       {}},
      {"ratio 1/2 of 100-character keys below 0.55",
       {std::string(50, 'a') + std::string(50, 'b')},
       {std::string(50, 'a') + std::string(50, 'c')},
       0.55,
       {left(1), right(1)},
       {}},
      {"ratio 1/2 of 200-character keys at 0.50",
       {"x", std::string(100, 'a') + std::string(100, 'b')},
       {std::string(100, 'c') + std::string(100, 'a')},
       0.50,
       {left(1), pair(2, 1)},
       {}},
      {"threshold 1.00 ignores near matches",
       {"abcdefgh"},
       {"abcdefgX"},
       1.00,
       {left(1), right(1)},
       {}},
  };
  return all;
}

TEST(Alignment, ExamplesAndEdgeCases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<int> flags;
    EXPECT_EQ(alg_steps(c.left, c.right, c.threshold, &flags), c.steps);
    if (!c.flags.empty()) {
      EXPECT_EQ(flags, c.flags);
    }
    EXPECT_EQ(align_all(c.left, c.right, c.threshold), c.steps);
  }
}

// The steps of an Aligner up to (not including) Done.
std::vector<Step> steps_of(Aligner& aligner) {
  std::vector<Step> steps;
  for (Step s = aligner.next(); s.decision != Decision::Done; s = aligner.next())
    steps.push_back(s);
  return steps;
}

// A key list of `keys`, right-trimmed first (as the sheets' lists are built,
// with the hashes they bring) or as they are.
KeyList key_list_of(const Keys& keys, bool trim) {
  KeyList list;
  for (const std::string& key : keys) list.push_back(trim ? right_trim(key) : key);
  return list;
}

// Key lists decide as string lists do: built trimmed (indexed with their own
// hashes), built with the trailing white space (trimmed and hashed by the
// Aligner), and trimmed with their hashes released.
TEST(Alignment, KeyListsDecideAsStrings) {
  std::vector<Case> all = cases();
  // Duplicates, empty and blank keys, and trailing white space, mixed.
  all.push_back({"duplicates, blanks and trailing white space",
                 {"", "A", "A ", "", "B\u3000", "A", "  ", "B", "C\t"},
                 {"A", "", " ", "A", "B", "B ", "", "C", "A"},
                 1.00,
                 {},
                 {}});
  all.push_back({"duplicates and blanks, similar hits",
                 {"abcd", "abcd ", "", "abce", "x", "abcd"},
                 {"abce", "", "abcd", "abcd\u3000", "", "xy"},
                 0.60,
                 {},
                 {}});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const std::vector<Step> want =
        c.steps.empty() ? alg_steps(c.left, c.right, c.threshold) : c.steps;
    for (const int form : {0, 1, 2}) {
      SCOPED_TRACE(form == 0 ? "trimmed" : form == 1 ? "untrimmed" : "hashes released");
      KeyList left = key_list_of(c.left, form != 1);
      KeyList right = key_list_of(c.right, form != 1);
      if (form == 2) {
        left.release_hashes();
        right.release_hashes();
      }
      Aligner aligner(left, right, c.threshold);
      EXPECT_EQ(steps_of(aligner), want);
      EXPECT_EQ(aligner.next().decision, Decision::Done);
    }
  }
}

TEST(Alignment, AlignerStaysDoneAndCountsNoRatioAtOne) {
  const Keys l = {"alpha", "beta"};
  const Keys r = {"gamma", "delta", "alpha"};
  Aligner aligner(l, r, 1.00);
  std::vector<Step> steps;
  for (Step s = aligner.next(); s.decision != Decision::Done; s = aligner.next())
    steps.push_back(s);
  EXPECT_EQ(steps, (std::vector<Step>{right(1), right(2), pair(1, 3), left(2)}));
  EXPECT_EQ(aligner.next().decision, Decision::Done);
  EXPECT_EQ(aligner.next().decision, Decision::Done);
  EXPECT_EQ(aligner.ratios_computed(), 0u);
}

// The Aligner reads the caller's lists in place, so it refuses temporaries.
static_assert(std::is_constructible_v<Aligner, const Keys&, const Keys&, double>);
static_assert(!std::is_constructible_v<Aligner, Keys&&, const Keys&, double>);
static_assert(!std::is_constructible_v<Aligner, const Keys&, Keys&&, double>);
static_assert(!std::is_constructible_v<Aligner, Keys&&, Keys&&, double>);

TEST(Alignment, BoundsSkipRatiosThatCannotPass) {
  // Nothing shared: every candidate is refused by a bound, no ratio is needed.
  const Keys l = {"aaaa", "bbbb", "cccc"};
  const Keys r = {"xxxx", "yyyy", "zzzz"};
  Aligner aligner(l, r, 0.10);
  while (aligner.next().decision != Decision::Done) {
  }
  EXPECT_EQ(aligner.ratios_computed(), 0u);
}

}  // namespace
}  // namespace tabvane
