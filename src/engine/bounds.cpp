// Character-count and bit-parallel LCS bounds over one indexed pattern.
#include "engine/bounds.h"

#include <algorithm>
#include <bit>

namespace tabvane {

void PatternProfile::set(std::span<const char32_t> pattern) {
  length_ = pattern.size();
  words_ = (length_ + 63) / 64;
  sort_buf_.resize(length_);
  for (std::size_t k = 0; k < length_; ++k) {
    sort_buf_[k] = (static_cast<std::uint64_t>(pattern[k]) << 32) | k;
  }
  std::sort(sort_buf_.begin(), sort_buf_.end());
  chars_.clear();
  counts_.clear();
  for (const std::uint64_t e : sort_buf_) {
    const auto c = static_cast<char32_t>(e >> 32);
    if (chars_.empty() || chars_.back() != c) {
      chars_.push_back(c);
      counts_.push_back(0);
    }
    ++counts_.back();
  }
  masks_.assign(chars_.size() * words_, 0);
  std::size_t id = 0;
  for (const std::uint64_t e : sort_buf_) {
    const auto c = static_cast<char32_t>(e >> 32);
    while (chars_[id] != c) ++id;
    const auto pos = static_cast<std::uint32_t>(e);
    masks_[id * words_ + pos / 64] |= std::uint64_t{1} << (pos % 64);
  }
}

std::int32_t PatternProfile::id_of(char32_t c) const {
  const auto it = std::lower_bound(chars_.begin(), chars_.end(), c);
  return (it != chars_.end() && *it == c) ? static_cast<std::int32_t>(it - chars_.begin()) : -1;
}

std::size_t PatternProfile::shared_count(std::span<const char32_t> text) {
  remaining_.assign(counts_.begin(), counts_.end());
  std::size_t shared = 0;
  for (const char32_t c : text) {
    const std::int32_t id = id_of(c);
    if (id >= 0 && remaining_[id] > 0) {
      --remaining_[id];
      ++shared;
    }
  }
  return shared;
}

std::size_t PatternProfile::lcs_length(std::span<const char32_t> text) {
  if (length_ == 0) return 0;
  // Hyyrö's bit-vector LCS: V' = (V + (V & M)) | (V & ~M); zero bits count matches.
  v_.assign(words_, ~std::uint64_t{0});
  for (const char32_t c : text) {
    const std::int32_t id = id_of(c);
    if (id < 0) continue;
    const std::uint64_t* m = masks_.data() + static_cast<std::size_t>(id) * words_;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t v = v_[w];
      const std::uint64_t u = v & m[w];
      const std::uint64_t sum = v + u;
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
