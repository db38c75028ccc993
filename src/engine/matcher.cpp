// difflib-exact longest-match search over an index of text2's positions.
#include "engine/matcher.h"

#include <algorithm>

namespace tabvane {

void Matcher::set_text2(std::span<const char32_t> b) {
  // Sort (code point, position) pairs packed in one word: groups by code point, positions ascending.
  sort_buf_.resize(b.size());
  for (std::size_t j = 0; j < b.size(); ++j) {
    sort_buf_[j] = (static_cast<std::uint64_t>(b[j]) << 32) | j;
  }
  std::sort(sort_buf_.begin(), sort_buf_.end());
  b_chars_.clear();
  b_starts_.clear();
  b_pos_.resize(b.size());
  for (std::size_t k = 0; k < sort_buf_.size(); ++k) {
    const auto c = static_cast<char32_t>(sort_buf_[k] >> 32);
    if (b_chars_.empty() || b_chars_.back() != c) {
      b_chars_.push_back(c);
      b_starts_.push_back(static_cast<std::uint32_t>(k));
    }
    b_pos_[k] = static_cast<std::uint32_t>(sort_buf_[k]);
  }
  b_starts_.push_back(static_cast<std::uint32_t>(b.size()));
  run_len_.assign(b.size(), 0);
  run_stamp_.assign(b.size(), 0);
  stamp_ = 0;
}

Matcher::Block Matcher::longest_match(std::uint32_t alo, std::uint32_t ahi, std::uint32_t blo,
                                      std::uint32_t bhi) {
  Block best{alo, blo, 0};
  if (stamp_ > 0xFFFF0000u - (ahi - alo) - 2) {
    std::fill(run_stamp_.begin(), run_stamp_.end(), 0);
    stamp_ = 0;
  }
  // Rows start from a fresh stamp, so runs of an earlier call never extend.
  ++stamp_;
  for (std::uint32_t i = alo; i < ahi; ++i) {
    const std::uint32_t prev = stamp_;
    const std::uint32_t cur = ++stamp_;
    const std::int32_t id = a_ids_[i];
    if (id < 0) continue;
    const std::uint32_t* first = b_pos_.data() + b_starts_[id];
    const std::uint32_t* last = b_pos_.data() + b_starts_[id + 1];
    first = std::lower_bound(first, last, blo);
    last = std::lower_bound(first, last, bhi);
    // Descending j: run_len_[j - 1] still holds the previous row when read.
    std::uint32_t row_best = 0;
    std::uint32_t row_j = 0;
    for (const std::uint32_t* p = last; p != first;) {
      const std::uint32_t j = *--p;
      const std::uint32_t k =
          (j > blo && run_stamp_[j - 1] == prev) ? run_len_[j - 1] + 1 : 1;
      run_len_[j] = k;
      run_stamp_[j] = cur;
      if (k >= row_best) {
        row_best = k;
        row_j = j;
      }
    }
    if (row_best > best.size) best = {i + 1 - row_best, row_j + 1 - row_best, row_best};
  }
  return best;
}

std::size_t Matcher::matches(std::span<const char32_t> a) {
  a_ids_.resize(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto it = std::lower_bound(b_chars_.begin(), b_chars_.end(), a[i]);
    a_ids_[i] = (it != b_chars_.end() && *it == a[i])
                    ? static_cast<std::int32_t>(it - b_chars_.begin())
                    : -1;
  }
  const auto la = static_cast<std::uint32_t>(a.size());
  const auto lb = static_cast<std::uint32_t>(b_pos_.size());
  std::size_t total = 0;
  queue_.clear();
  queue_.insert(queue_.end(), {0, la, 0, lb});
  while (!queue_.empty()) {
    const std::uint32_t bhi = queue_.back();
    queue_.pop_back();
    const std::uint32_t blo = queue_.back();
    queue_.pop_back();
    const std::uint32_t ahi = queue_.back();
    queue_.pop_back();
    const std::uint32_t alo = queue_.back();
    queue_.pop_back();
    const Block m = longest_match(alo, ahi, blo, bhi);
    if (m.size == 0) continue;
    total += m.size;
    if (alo < m.i && blo < m.j) queue_.insert(queue_.end(), {alo, m.i, blo, m.j});
    if (m.i + m.size < ahi && m.j + m.size < bhi) {
      queue_.insert(queue_.end(), {m.i + m.size, ahi, m.j + m.size, bhi});
    }
  }
  return total;
}

}  // namespace tabvane
