// Character-count and bit-parallel LCS bounds over one indexed pattern. The
// inner loops are branch-free: a character the pattern lacks maps to local
// index 0, whose count and masks are zero.
#include "engine/bounds.h"

#include <algorithm>
#include <bit>

namespace tabvane {

void PatternProfile::set(std::span<const char32_t> pattern) {
  for (const char32_t c : chars_) local_of_[c] = 0;
  chars_.clear();
  length_ = pattern.size();
  words_ = (length_ + 63) / 64;
  counts_.assign(1, 0);
  masks_.assign(words_, 0);
  for (std::size_t pos = 0; pos < length_; ++pos) {
    const char32_t c = pattern[pos];
    if (c >= local_of_.size()) local_of_.resize(std::size_t{c} + 1 + local_of_.size() / 2, 0);
    std::uint32_t id = local_of_[c];
    if (id == 0) {
      id = static_cast<std::uint32_t>(counts_.size());
      local_of_[c] = id;
      chars_.push_back(c);
      counts_.push_back(0);
      masks_.resize(masks_.size() + words_, 0);
    }
    ++counts_[id];
    masks_[id * words_ + pos / 64] |= std::uint64_t{1} << (pos % 64);
  }
}

std::size_t PatternProfile::shared_count(std::span<const char32_t> text) {
  // The k-th occurrence of a character in `text` is shared when the pattern has k of it.
  seen_.assign(counts_.size(), 0);
  std::size_t shared = 0;
  for (const char32_t c : text) {
    const std::uint32_t id = local(c);
    shared += ++seen_[id] <= counts_[id] ? 1 : 0;
  }
  return shared;
}

std::size_t PatternProfile::lcs_length(std::span<const char32_t> text) {
  if (length_ == 0) return 0;
  // Hyyrö's bit-vector LCS: V' = (V + (V & M)) | (V & ~M); zero bits count matches.
  if (words_ == 1) {
    std::uint64_t v = ~std::uint64_t{0};
    for (const char32_t c : text) {
      const std::uint64_t m = masks_[local(c)];
      v = (v + (v & m)) | (v & ~m);
    }
    if (length_ < 64) v |= ~std::uint64_t{0} << length_;
    return 64 - static_cast<std::size_t>(std::popcount(v));
  }
  v_.assign(words_, ~std::uint64_t{0});
  for (const char32_t c : text) {
    const std::uint32_t id = local(c);
    if (id == 0) continue;
    const std::uint64_t* m = masks_.data() + std::size_t{id} * words_;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t v = v_[w];
      const std::uint64_t sum = v + (v & m[w]);
      const std::uint64_t sum2 = sum + carry;
      carry = (sum < v) | (sum2 < sum);
      v_[w] = sum2 | (v & ~m[w]);
    }
  }
  std::size_t ones = 0;
  for (std::size_t w = 0; w < words_; ++w) {
    std::uint64_t v = v_[w];
    if (w + 1 == words_ && length_ % 64 != 0) v |= ~std::uint64_t{0} << (length_ % 64);
    ones += static_cast<std::size_t>(std::popcount(v));
  }
  return words_ * 64 - ones;
}

}  // namespace tabvane
