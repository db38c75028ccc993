// Tests of the matcher and of the ratio bounds against plain, slow versions.
#include "engine/bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "engine/matcher.h"
#include "lcs_path_test.h"

namespace tabvane {
namespace {

using Text = std::vector<char32_t>;

// Longest common subsequence by the textbook table.
std::size_t plain_lcs(const Text& a, const Text& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

std::size_t plain_shared(const Text& a, const Text& b) {
  std::map<char32_t, long> count;
  for (const char32_t c : a) ++count[c];
  std::size_t shared = 0;
  for (const char32_t c : b) {
    if (count[c]-- > 0) ++shared;
  }
  return shared;
}

// Matched characters by direct search: the longest run, the first in a, then
// the first in b, then both sides of it.
std::size_t plain_matches(const Text& a, const Text& b, std::size_t alo, std::size_t ahi,
                          std::size_t blo, std::size_t bhi) {
  std::size_t bi = alo, bj = blo, best = 0;
  for (std::size_t i = alo; i < ahi; ++i) {
    for (std::size_t j = blo; j < bhi; ++j) {
      std::size_t k = 0;
      while (i + k < ahi && j + k < bhi && a[i + k] == b[j + k]) ++k;
      if (k > best) bi = i, bj = j, best = k;
    }
  }
  if (best == 0) return 0;
  return best + plain_matches(a, b, alo, bi, blo, bj) +
         plain_matches(a, b, bi + best, ahi, bj + best, bhi);
}

Text random_text(std::mt19937& rng, std::size_t max_len, int alphabet) {
  Text t(std::uniform_int_distribution<std::size_t>(0, max_len)(rng));
  for (auto& c : t) {
    const int k = std::uniform_int_distribution<int>(0, alphabet - 1)(rng);
    c = k % 3 == 2 ? 0x1F600 + static_cast<char32_t>(k) : U'a' + static_cast<char32_t>(k);
  }
  return t;
}

// A text of long runs of one character (20 to 80 long): across a pattern of
// several words, whole words then lack a character of the text, and a carry
// from the word below must pass through a word of all ones.
Text run_text(std::mt19937& rng, std::size_t length, int alphabet) {
  Text t;
  while (t.size() < length) {
    const Text one = random_text(rng, 1, alphabet);
    const char32_t c = one.empty() ? U'a' : one[0];
    t.insert(t.end(), std::uniform_int_distribution<std::size_t>(20, 80)(rng), c);
  }
  t.resize(length);
  return t;
}

// The tests of the vector runs take each path in turn.
class BoundsOnPath : public OnEachLcsPath {};

INSTANTIATE_TEST_SUITE_P(Paths, BoundsOnPath, each_lcs_path(), lcs_path_name);

TEST(Bounds, SharedCountAndLcsAreExact) {
  std::mt19937 rng(99);
  PatternProfile profile;
  for (int round = 0; round < 600; ++round) {
    const int alphabet = 1 + round % 7;
    const Text pattern = random_text(rng, round % 5 == 0 ? 300 : 70, alphabet);
    profile.set(pattern);
    for (int k = 0; k < 3; ++k) {
      const Text text = random_text(rng, round % 4 == 0 ? 200 : 60, alphabet + 1);
      ASSERT_EQ(profile.shared_count(text), plain_shared(pattern, text)) << round;
      ASSERT_EQ(profile.lcs_length(text), plain_lcs(pattern, text)) << round;
    }
  }
}

// lcs_reaches against the textbook LCS, for needs around the true length and
// patterns of one word, two words and more (the three loops), with texts
// shorter and longer than the pattern and texts of characters it lacks.
TEST(Bounds, LcsReachesAgreesAroundTheTrueLength) {
  std::mt19937 rng(1234);
  PatternProfile profile;
  const std::size_t pattern_lengths[] = {1, 5, 63, 64, 65, 100, 128, 129, 200, 300};
  int rounds = 0;
  for (const std::size_t max_len : pattern_lengths) {
    for (int round = 0; round < 40; ++round, ++rounds) {
      const int alphabet = 1 + round % 9;
      Text pattern = random_text(rng, max_len, alphabet);
      if (round % 2 == 0) pattern.resize(max_len, U'a');  // exactly at the word bounds
      profile.set(pattern);
      for (int k = 0; k < 4; ++k) {
        const Text text = random_text(rng, k == 3 ? 2 * max_len + 10 : max_len, alphabet + k);
        const std::size_t lcs = plain_lcs(pattern, text);
        const std::size_t needs[] = {0,
                                     1,
                                     lcs > 0 ? lcs - 1 : 0,
                                     lcs,
                                     lcs + 1,
                                     lcs + 2,
                                     lcs / 2,
                                     std::min(pattern.size(), text.size()) + 1};
        for (const std::size_t need : needs) {
          ASSERT_EQ(profile.lcs_reaches(text, need), lcs >= need)
              << "round " << rounds << ", pattern " << pattern.size() << ", text " << text.size()
              << ", need " << need << ", lcs " << lcs;
        }
      }
    }
  }
}

// A batch of texts of different lengths and needs answers as each would
// alone, on patterns of one to four words (side by side where the processor
// allows) and more; partly settled batches (needs of 0 and needs past the
// length) and batches of fewer texts included.
TEST_P(BoundsOnPath, LcsReachesBatchAnswersAsOneTextAtATime) {
  std::mt19937 rng(4321);
  PatternProfile profile;
  const std::size_t pattern_lengths[] = {3, 40, 64, 65, 90, 128, 129, 191, 192, 193, 250, 256, 257};
  for (const std::size_t max_len : pattern_lengths) {
    for (int round = 0; round < 60; ++round) {
      const int alphabet = 2 + round % 8;
      const bool runs = round % 4 == 3;
      const Text pattern =
          runs ? run_text(rng, max_len, alphabet) : random_text(rng, max_len, alphabet);
      profile.set(pattern);
      const std::size_t count = 1 + static_cast<std::size_t>(round) % PatternProfile::batch;
      std::vector<Text> texts;
      std::vector<std::span<const char32_t>> spans;
      std::vector<std::size_t> needs;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t length = round % 3 == 0 ? 2 * max_len : max_len;
        texts.push_back(runs && k % 2 == 0 ? run_text(rng, length, alphabet)
                                           : random_text(rng, length, alphabet + 1));
        const std::size_t lcs = plain_lcs(pattern, texts.back());
        const std::size_t choices[] = {
            0, lcs, lcs + 1, lcs > 2 ? lcs - 2 : 0, texts.back().size() + 1, lcs + 3};
        needs.push_back(choices[std::uniform_int_distribution<int>(0, 5)(rng)]);
      }
      for (const Text& t : texts) spans.emplace_back(t);
      bool answers[PatternProfile::batch] = {};
      profile.lcs_reaches_batch(spans.data(), needs.data(), count, answers);
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(answers[k], plain_lcs(pattern, texts[k]) >= needs[k])
            << "pattern " << pattern.size() << ", text " << texts[k].size() << ", need " << needs[k]
            << ", lane " << k << " of " << count;
      }
    }
  }
}

// A group of patterns (one to eight, of one character to four words, around
// the word bounds and of different lengths side by side) against several
// texts at once answers as the textbook LCS does, for needs around the true
// length, past either length and of 0; texts with characters no pattern has
// and with long runs included. Up to 19 texts of lengths 0 to 300 go in one
// call, so that texts of different lengths, and texts settled from the start
// (every need 0 or past a length), run in step with open ones. One group is
// set again and again, so that each set must undo the one before.
TEST_P(BoundsOnPath, PatternGroupAnswersAsTheTextbookLcs) {
  std::mt19937 rng(2468);
  PatternGroup group;
  const std::size_t lengths[] = {1, 20, 63, 64, 65, 80, 127, 128, 129, 191, 192, 193, 255, 256};
  const std::size_t text_lengths[] = {0, 1, 2, 63, 64, 65, 90, 127, 128, 129, 255, 256, 257, 300};
  int open_answers = 0;
  for (int round = 0; round < 300; ++round) {
    const int alphabet = 2 + round % 9;
    const bool runs = round % 5 == 4;
    const std::size_t count = 1 + static_cast<std::size_t>(round) % PatternGroup::lanes;
    std::vector<Text> patterns;
    std::vector<std::span<const char32_t>> pattern_spans;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t length = lengths[rng() % std::size(lengths)];
      Text pattern =
          runs && k % 2 == 1 ? run_text(rng, length, alphabet) : random_text(rng, length, alphabet);
      if (round % 3 == 0) pattern.resize(length, U'a');  // exactly the length drawn
      patterns.push_back(pattern);
    }
    for (const Text& p : patterns) pattern_spans.emplace_back(p);
    group.set(pattern_spans.data(), count);
    const std::size_t text_count = 1 + rng() % 19;
    std::vector<Text> texts;
    std::vector<std::span<const char32_t>> text_spans;
    std::vector<std::size_t> needs(text_count * PatternGroup::lanes, 0);
    std::vector<std::size_t> truth(text_count * PatternGroup::lanes, 0);
    for (std::size_t t = 0; t < text_count; ++t) {
      const std::size_t length =
          round % 2 == 0 ? text_lengths[rng() % std::size(text_lengths)] : (t % 3 == 0 ? 300 : 90);
      Text text = runs && t % 2 == 0 ? run_text(rng, length, alphabet + 1)
                                     : random_text(rng, length, alphabet + 2);
      if (round % 2 == 0) text.resize(length, U'b');
      texts.push_back(text);
    }
    for (const Text& t : texts) text_spans.emplace_back(t);
    for (std::size_t t = 0; t < text_count; ++t) {
      const bool settled = rng() % 4 == 0;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t lcs = plain_lcs(patterns[k], texts[t]);
        const std::size_t past = std::min(patterns[k].size(), texts[t].size()) + 1;
        const std::size_t choices[] = {0, lcs, lcs + 1, lcs > 0 ? lcs - 1 : 0, lcs / 2, past};
        needs[t * PatternGroup::lanes + k] =
            settled ? (rng() % 2 == 0 ? 0 : past) : choices[rng() % std::size(choices)];
        truth[t * PatternGroup::lanes + k] = lcs;
      }
    }
    std::vector<char> answers(text_count * PatternGroup::lanes, 2);
    static_assert(sizeof(bool) == sizeof(char));
    group.lcs_reaches(text_spans.data(), text_count, needs.data(),
                      reinterpret_cast<bool*>(answers.data()));
    for (std::size_t t = 0; t < text_count; ++t) {
      for (std::size_t k = 0; k < PatternGroup::lanes; ++k) {
        const std::size_t at = t * PatternGroup::lanes + k;
        const bool want = k < count && truth[at] >= needs[at];
        ASSERT_EQ(answers[at], want ? 1 : 0)
            << "round " << round << ", text " << t << " of " << text_count << " ("
            << texts[t].size() << "), pattern " << k << " of " << count << " ("
            << (k < count ? patterns[k].size() : 0) << "), need " << needs[at] << ", lcs "
            << truth[at];
        if (k < count && needs[at] > 0 &&
            needs[at] <= std::min(patterns[k].size(), texts[t].size()))
          ++open_answers;
      }
    }
  }
  // Most answers take a run, not the shortcuts for needs of 0 and past a length.
  EXPECT_GT(open_answers, 3000) << open_answers;
}

TEST(Matcher, EqualsTheDirectSearchWhenReused) {
  std::mt19937 rng(5);
  Matcher matcher;
  for (int round = 0; round < 1500; ++round) {
    const int alphabet = 1 + round % 6;
    const Text b = random_text(rng, round % 10 == 0 ? 150 : 40, alphabet);
    matcher.set_text2(b);
    for (int k = 0; k < 3; ++k) {
      const Text a = random_text(rng, round % 10 == 0 ? 150 : 40, alphabet);
      ASSERT_EQ(matcher.matches(a), plain_matches(a, b, 0, a.size(), 0, b.size())) << round;
    }
  }
}

}  // namespace
}  // namespace tabvane
