// The matched-character count of the Ratcliff/Obershelp ratio, computed as
// difflib's SequenceMatcher does without junk heuristics: the longest common
// run (the first in text1, then the first in text2, among equally long ones),
// then the same on both sides of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tabvane {

// Reusable state for matching many texts; set text2 once, match any text1.
class Matcher {
 public:
  // Sets text2 and indexes its positions per code point.
  void set_text2(std::span<const char32_t> b);
  // The number of matched characters between `a` (text1) and text2.
  std::size_t matches(std::span<const char32_t> a);

 private:
  struct Block {
    std::uint32_t i, j, size;
  };
  Block longest_match(std::uint32_t alo, std::uint32_t ahi, std::uint32_t blo, std::uint32_t bhi);

  std::vector<char32_t> b_chars_;          // distinct code points of text2, ascending
  std::vector<std::uint32_t> b_starts_;    // positions of b_chars_[k]: b_pos_[b_starts_[k] .. b_starts_[k+1])
  std::vector<std::uint32_t> b_pos_;       // text2 positions grouped by code point, ascending
  std::vector<std::int32_t> a_ids_;        // text1's code points as indices into b_chars_ (-1: absent)
  std::vector<std::uint32_t> run_len_;     // run length ending at text2 position j, valid when
  std::vector<std::uint32_t> run_stamp_;   //   run_stamp_[j] is the previous row's stamp
  std::uint32_t stamp_ = 0;
  std::vector<std::uint64_t> sort_buf_;
  std::vector<std::uint32_t> queue_;
};

// The ratio 2·m / total as a double; 1 when total is 0.
inline double ratio_of(std::size_t m, std::size_t total) {
  return total == 0 ? 1.0 : 2.0 * static_cast<double>(m) / static_cast<double>(total);
}

}  // namespace tabvane
