// Cheap upper bounds on the matched characters of the ratio: the characters
// two texts share (with multiplicity) and the length of their longest common
// subsequence (the matched characters form a common subsequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tabvane {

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
  // texts[k] and needs[k]. Where the processor has 256-bit integer vectors,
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

}  // namespace tabvane
