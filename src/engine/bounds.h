// Cheap upper bounds on the matched characters of the ratio: the characters
// two texts share (with multiplicity) and the length of their longest common
// subsequence (the matched characters form a common subsequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tabvane {

// The instructions the bit-parallel LCS runs on: plain 64-bit words, 256-bit
// vectors (AVX2) or 512-bit vectors (AVX-512F with its population count,
// VPOPCNTDQ), each wider one taken only where the processor has it. The
// answers are the same on every path.
enum class LcsPath : std::uint8_t { words, avx2, avx512 };
// Whether this processor (and this build) can take `path`.
bool lcs_path_available(LcsPath path);
// The path in use: the widest available, unless set_lcs_path chose another.
LcsPath lcs_path();
// Takes `path` from now on, in every thread (for tests and benchmarks, which
// compare the paths); false, and nothing changed, where it is not available.
bool set_lcs_path(LcsPath path);

// One fixed text (the pattern), measured against many others. Characters are
// small numbers (dense ids), since look-ups go through a table indexed by them.
class PatternProfile {
 public:
  // Sets the pattern and builds its character counts and match masks.
  void set(std::span<const char32_t> pattern);
  // The characters that `text` shares with the pattern, counted with multiplicity.
  std::size_t shared_count(std::span<const char32_t> text);
  // The length of the longest common subsequence of `text` and the pattern.
  std::size_t lcs_length(std::span<const char32_t> text);
  // 64-bit words per match mask: what one character of lcs_length costs.
  std::size_t words() const { return words_; }
  // Whether that length is at least `need`; stops once the text left can no
  // longer change the answer.
  bool lcs_reaches(std::span<const char32_t> text, std::size_t need);
  // lcs_reaches for `count` texts (up to `batch`) at once: answers[k] for
  // texts[k] and needs[k]. On either vector path (256-bit vectors at least),
  // patterns of up to batch_words words (256 characters) take the texts side
  // by side, which costs little more than one of them.
  static constexpr std::size_t batch = 4;
  static constexpr std::size_t batch_words = 4;
  // Whether lcs_reaches_batch takes the texts side by side for this pattern.
  bool side_by_side() const;
  void lcs_reaches_batch(const std::span<const char32_t>* texts, const std::size_t* needs,
                         std::size_t count, bool* answers);

  // The bit vector of a two-word pattern, all ones to start with.
  struct TwoWords {
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = ~std::uint64_t{0};
  };

 private:
  // The pattern's local index of character `c`; 0 when the pattern lacks it.
  std::uint32_t local(char32_t c) const { return c < local_of_.size() ? local_of_[c] : 0; }
  // lcs_reaches on a pattern of one word (std::uint64_t) or two (TwoWords),
  // the bit vector held in registers; on longer patterns.
  template <class Word>
  bool reaches(std::span<const char32_t> text, std::size_t need) const;
  bool reaches_in_words(std::span<const char32_t> text, std::size_t need);

  std::size_t length_ = 0;
  std::size_t words_ = 0;                // 64-bit words per mask
  std::vector<std::uint32_t> local_of_;  // by character; only the pattern's are non-zero
  std::vector<char32_t> chars_;          // the pattern's distinct characters
  std::vector<std::uint32_t> counts_;    // occurrences per local index (index 0: none)
  std::vector<std::uint64_t> masks_;     // positions per local index, words_ words each (0: none)
  std::vector<std::uint32_t> seen_;      // scratch for shared_count
  std::vector<std::uint64_t> v_;         // scratch for lcs_length
};

// Up to `lanes` patterns at once, each measured against the same texts: the
// question of lcs_reaches, asked of every pattern with each text. The masks
// of all patterns sit side by side per character, so one step of a text
// reads one row for all of them; on 512-bit vectors, that row is one vector a
// word, and several texts go in step.
class PatternGroup {
 public:
  static constexpr std::size_t lanes = 8;
  // Patterns longer than this many 64-bit words take PatternProfile instead.
  static constexpr std::size_t max_words = 4;
  // Whether a pattern of `length` characters fits a group.
  static bool fits(std::size_t length) { return length <= max_words * 64; }
  // Sets `count` (at most `lanes`) patterns that each fit.
  void set(const std::span<const char32_t>* patterns, std::size_t count);
  // For each of `count` texts t and each pattern k: answers[t * lanes + k] =
  // the length of the longest common subsequence of texts[t] and pattern k is
  // at least needs[t * lanes + k] (false past the patterns). Any count of
  // texts; the answers do not depend on how they are grouped.
  void lcs_reaches(const std::span<const char32_t>* texts, std::size_t count,
                   const std::size_t* needs, bool* answers) const;

 private:
  std::size_t count_ = 0;
  std::size_t words_ = 0;
  std::size_t lengths_[lanes] = {};
  std::vector<char32_t> chars_;  // the distinct characters; row r + 1 is that of chars_[r]
  // By character: its row, 0 for characters no pattern has (and past the end).
  std::vector<std::uint32_t> row_of_;
  // Per row (row 0: zeros), per word, the word of each pattern's mask:
  // (rows) × words_ × lanes.
  std::vector<std::uint64_t> table_;
};

}  // namespace tabvane
