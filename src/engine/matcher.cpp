// difflib-exact longest-run search over the runs of both texts.
#include "engine/matcher.h"

#include <algorithm>

namespace tabvane {

void Matcher::set_text2(std::span<const char32_t> b) {
  b_run_start_.clear();
  sort_buf_.clear();
  for (std::size_t j = 0; j < b.size(); ++j) {
    if (j == 0 || b[j] != b[j - 1]) {
      // (code point, run number) in one word: sorting groups runs by code point, in order.
      sort_buf_.push_back((static_cast<std::uint64_t>(b[j]) << 32) | b_run_start_.size());
      b_run_start_.push_back(static_cast<std::uint32_t>(j));
    }
  }
  b_run_start_.push_back(static_cast<std::uint32_t>(b.size()));
  std::sort(sort_buf_.begin(), sort_buf_.end());
  b_chars_.clear();
  b_first_.clear();
  b_runs_.resize(sort_buf_.size());
  for (std::size_t k = 0; k < sort_buf_.size(); ++k) {
    const auto c = static_cast<char32_t>(sort_buf_[k] >> 32);
    if (b_chars_.empty() || b_chars_.back() != c) {
      b_chars_.push_back(c);
      b_first_.push_back(static_cast<std::uint32_t>(k));
    }
    b_runs_[k] = static_cast<std::uint32_t>(sort_buf_[k]);
  }
  b_first_.push_back(static_cast<std::uint32_t>(sort_buf_.size()));
  corner_.assign(b_run_start_.size(), 0);
  stamp_ = 0;
}

// The longest common run in a[alo, ahi) and b[blo, bhi): the greatest length,
// then the smallest end in a, then the smallest end in b, which is the run
// difflib's row-by-row search keeps.
//
// In a block where a run of c (rows s = 0 .. ra-1 from i0) meets a run of c
// (columns t = 0 .. rb-1 from j0), the common run ending at (s, t) has length
// s + k0 on the diagonal s = t, where k0 is 1 plus what ends at the corner
// before the block, and min(s, t) + 1 elsewhere (the character before is a
// different one on one side). So the block's first longest cell is the
// diagonal's last, and its own corner holds ra - 1 + k0 when ra = rb, else
// min(ra, rb).
Matcher::Block Matcher::longest_match(std::uint32_t alo, std::uint32_t ahi, std::uint32_t blo,
                                      std::uint32_t bhi) {
  std::uint32_t best = 0;
  std::uint32_t best_i = 0;  // ends of the best run
  std::uint32_t best_j = 0;
  if (alo >= ahi || blo >= bhi) return {alo, blo, 0};
  const auto a_first = static_cast<std::uint32_t>(
      std::upper_bound(a_run_start_.begin(), a_run_start_.end(), alo) - a_run_start_.begin() - 1);
  if (stamp_ > 0xFFFF0000u - (ahi - alo) - 2) {
    std::fill(corner_.begin(), corner_.end(), 0);
    stamp_ = 0;
  }
  // A fresh stamp, so that corners of an earlier search never count.
  ++stamp_;
  for (std::uint32_t ra_index = a_first; a_run_start_[ra_index] < ahi; ++ra_index) {
    const std::uint32_t prev = stamp_;
    const std::uint32_t cur = ++stamp_;
    const std::int32_t id = a_run_id_[ra_index];
    if (id < 0) continue;
    const std::uint32_t i0 = std::max(a_run_start_[ra_index], alo);
    const std::uint32_t ra = std::min(a_run_start_[ra_index + 1], ahi) - i0;
    const bool a_whole_start = i0 == a_run_start_[ra_index] && i0 > alo;
    // The runs of this character that overlap [blo, bhi).
    const std::uint32_t* first = b_runs_.data() + b_first_[id];
    const std::uint32_t* last = b_runs_.data() + b_first_[id + 1];
    first = std::partition_point(first, last,
                                 [&](std::uint32_t r) { return b_run_start_[r + 1] <= blo; });
    last =
        std::partition_point(first, last, [&](std::uint32_t r) { return b_run_start_[r] < bhi; });
    for (const std::uint32_t* p = first; p != last; ++p) {
      const std::uint32_t r = *p;
      const std::uint32_t j0 = std::max(b_run_start_[r], blo);
      const std::uint32_t rb = std::min(b_run_start_[r + 1], bhi) - j0;
      std::uint32_t k0 = 1;
      if (a_whole_start && j0 == b_run_start_[r] && j0 > blo) {
        const std::uint64_t before = corner_[r - 1];
        if ((before >> 32) == prev) k0 = static_cast<std::uint32_t>(before) + 1;
      }
      const std::uint32_t m = std::min(ra, rb);
      const std::uint32_t size = k0 + m - 1;
      const std::uint32_t end_i = i0 + m - 1;
      const std::uint32_t end_j = j0 + m - 1;
      if (size > best ||
          (size == best && (end_i < best_i || (end_i == best_i && end_j < best_j)))) {
        best = size;
        best_i = end_i;
        best_j = end_j;
      }
      corner_[r] = std::uint64_t{cur} << 32 | (ra == rb ? size : m);
    }
  }
  if (best == 0) return {alo, blo, 0};
  return {best_i + 1 - best, best_j + 1 - best, best};
}

template <class OnBlock>
std::size_t Matcher::match(std::span<const char32_t> a, OnBlock&& on_block) {
  a_run_start_.clear();
  a_run_id_.clear();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i > 0 && a[i] == a[i - 1]) continue;
    const auto it = std::lower_bound(b_chars_.begin(), b_chars_.end(), a[i]);
    a_run_start_.push_back(static_cast<std::uint32_t>(i));
    a_run_id_.push_back((it != b_chars_.end() && *it == a[i])
                            ? static_cast<std::int32_t>(it - b_chars_.begin())
                            : -1);
  }
  a_run_start_.push_back(static_cast<std::uint32_t>(a.size()));
  const auto la = static_cast<std::uint32_t>(a.size());
  const auto lb = b_run_start_.back();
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
    on_block(m);
    if (alo < m.i && blo < m.j) queue_.insert(queue_.end(), {alo, m.i, blo, m.j});
    if (m.i + m.size < ahi && m.j + m.size < bhi) {
      queue_.insert(queue_.end(), {m.i + m.size, ahi, m.j + m.size, bhi});
    }
  }
  return total;
}

std::size_t Matcher::matches(std::span<const char32_t> a) {
  return match(a, [](const Block&) {});
}

void Matcher::matching_blocks(std::span<const char32_t> a, std::vector<Block>& out) {
  out.clear();
  match(a, [&out](const Block& m) { out.push_back(m); });
  std::sort(out.begin(), out.end(), [](const Block& x, const Block& y) { return x.i < y.i; });
  // Runs that continue each other on both sides become one.
  std::size_t kept = 0;
  for (const Block& m : out) {
    if (kept > 0 && out[kept - 1].i + out[kept - 1].size == m.i &&
        out[kept - 1].j + out[kept - 1].size == m.j) {
      out[kept - 1].size += m.size;
    } else {
      out[kept++] = m;
    }
  }
  out.resize(kept);
}

}  // namespace tabvane
