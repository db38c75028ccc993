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
//
// The longest-run search works on runs of one repeated character rather than
// on single characters: where a run of c in text1 meets a run of c in text2,
// the lengths of the common runs ending in that block follow from the block's
// size and from what ends at its corner, so a block costs the same however
// long the runs are (texts of many blanks stay cheap).
class Matcher {
 public:
  // A common run: a[i, i + size) equals text2[j, j + size).
  struct Block {
    std::uint32_t i, j, size;
  };

  // Sets text2 and indexes its runs per code point.
  void set_text2(std::span<const char32_t> b);
  // The number of matched characters between `a` (text1) and text2.
  std::size_t matches(std::span<const char32_t> a);
  // The common runs between `a` (text1) and text2 that the count is made of,
  // as difflib's get_matching_blocks() lists them: ascending, neighbouring
  // runs joined, without its closing (len(a), len(b), 0).
  void matching_blocks(std::span<const char32_t> a, std::vector<Block>& out);

 private:
  template <class OnBlock>
  std::size_t match(std::span<const char32_t> a, OnBlock&& on_block);
  Block longest_match(std::uint32_t alo, std::uint32_t ahi, std::uint32_t blo, std::uint32_t bhi);

  // text2: runs r at [b_run_start_[r], b_run_start_[r + 1]); the runs of each
  // distinct code point b_chars_[k] are b_runs_[b_first_[k] .. b_first_[k + 1]).
  std::vector<std::uint32_t> b_run_start_;
  std::vector<char32_t> b_chars_;
  std::vector<std::uint32_t> b_first_;
  std::vector<std::uint32_t> b_runs_;
  // text1: runs r at [a_run_start_[r], a_run_start_[r + 1]) of code point
  // b_chars_[a_run_id_[r]] (-1: absent from text2).
  std::vector<std::uint32_t> a_run_start_;
  std::vector<std::int32_t> a_run_id_;
  // Per run of text2: stamp << 32 | length of the common run ending at the
  // run's last character, valid when stamped by the previous run of text1.
  std::vector<std::uint64_t> corner_;
  std::uint32_t stamp_ = 0;
  std::vector<std::uint64_t> sort_buf_;
  std::vector<std::uint32_t> queue_;
};

// The ratio 2·m / total as a double; 1 when total is 0.
inline double ratio_of(std::size_t m, std::size_t total) {
  return total == 0 ? 1.0 : 2.0 * static_cast<double>(m) / static_cast<double>(total);
}

}  // namespace tabvane
