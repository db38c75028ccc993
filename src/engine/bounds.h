// Cheap upper bounds on the matched characters of the ratio: the characters
// two texts share (with multiplicity) and the length of their longest common
// subsequence (the matched characters form a common subsequence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tabvane {

// One fixed text (the pattern), measured against many others.
class PatternProfile {
 public:
  // Sets the pattern and builds its character counts and match masks.
  void set(std::span<const char32_t> pattern);
  // The characters that `text` shares with the pattern, counted with multiplicity.
  std::size_t shared_count(std::span<const char32_t> text);
  // The length of the longest common subsequence of `text` and the pattern.
  std::size_t lcs_length(std::span<const char32_t> text);

 private:
  std::int32_t id_of(char32_t c) const;

  std::size_t length_ = 0;
  std::size_t words_ = 0;                 // 64-bit words per mask
  std::vector<char32_t> chars_;           // distinct code points, ascending
  std::vector<std::uint32_t> counts_;     // occurrences of chars_[k]
  std::vector<std::uint64_t> masks_;      // chars_[k]'s positions: words_ words from k·words_
  std::vector<std::uint32_t> remaining_;  // scratch for shared_count
  std::vector<std::uint64_t> v_;          // scratch for lcs_length
  std::vector<std::uint64_t> sort_buf_;
};

}  // namespace tabvane
