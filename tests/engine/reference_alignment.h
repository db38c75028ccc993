// The reference alignment for tests: `alg` transcribed line by line, with a
// ratio for every unequal candidate, and the decision loop that drives it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/align.h"
#include "engine/keys.h"

namespace tabvane::testing {

// Zero-based rows: both set means a pair, one set means that row stands alone, neither means both
// sides are used up. flag has to go into the next call.
struct ReferenceResult {
  std::optional<std::int64_t> left, right;
  int flag;
};

inline ReferenceResult reference_alg(const std::vector<std::string>& l1,
                                     const std::vector<std::string>& l2, std::int64_t a,
                                     std::int64_t b, std::int64_t n1, std::int64_t n2, int f,
                                     double t) {
  if (a >= n1 && b >= n2) return {std::nullopt, std::nullopt, f};
  if (a >= n1) return {std::nullopt, b, f};
  if (b >= n2) return {a, std::nullopt, f};
  std::int64_t p = a;
  std::int64_t q = b;
  std::optional<std::pair<std::int64_t, std::int64_t>> hit;
  // Candidates alternate between the sides, with one row fixed at a or b. From f = 0 the order is
  // (a, b), (a, b+1), (a+1, b), (a, b+2); from f = 1 the left side advances first. The search ends
  // once either side runs out.
  while (p < n1 && q < n2) {
    std::int64_t x, y;
    if (f == 0) {
      x = p, y = b;
    } else {
      x = a, y = q;
    }
    const std::string s1(right_trim(l1[x]));
    const std::string s2(right_trim(l2[y]));
    bool stop = false;
    // An equal pair ends the search and replaces an earlier similar one; among similar pairs the
    // first is kept while the search goes on for an equal one.
    if (s1 == s2) {
      hit = {x, y};
      stop = true;
    } else if (is_similar(s1, s2, t) && !hit) {
      hit = {x, y};
    }
    if (stop) break;
    if (f == 0) {
      q += 1;
      f = 1;
    } else {
      p += 1;
      f = 0;
    }
  }
  // A hit further on emits only the row that stands in its way. With a = b = 0, a hit at (0, 2)
  // returns right row 0 alone, and the next call searches again from (0, 1).
  if (hit) {
    if (hit->first == a && hit->second == b) return {a, b, f};
    if (hit->first == a) return {std::nullopt, b, f};
    return {a, std::nullopt, f};
  }
  // Without a hit the left row goes first unless b is ahead of a.
  if (a >= b) return {a, std::nullopt, f};
  return {std::nullopt, b, f};
}

// The decision sequence from the reference loop, up to (not including) Done.
inline std::vector<Step> reference_steps(const std::vector<std::string>& l,
                                         const std::vector<std::string>& r, double t) {
  std::vector<Step> steps;
  std::int64_t i = 1, j = 1;
  int f = 0;
  const auto n1 = static_cast<std::int64_t>(l.size());
  const auto n2 = static_cast<std::int64_t>(r.size());
  for (;;) {
    // Steps count rows from 1, the search from 0. The flag carries over between calls and decides
    // which side the next search advances first. Each round uses up at least one row, so the loop
    // ends.
    const ReferenceResult res = reference_alg(l, r, i - 1, j - 1, n1, n2, f, t);
    f = res.flag;
    if (res.left && res.right) {
      steps.push_back({Decision::Pair, i++, j++});
    } else if (res.left) {
      steps.push_back({Decision::LeftOnly, i++, 0});
    } else if (res.right) {
      steps.push_back({Decision::RightOnly, 0, j++});
    } else {
      return steps;
    }
  }
}

}  // namespace tabvane::testing

namespace tabvane {

// Being in the namespace of Step, this is found by argument lookup when gtest compares vectors of
// steps.
inline bool operator==(const Step& x, const Step& y) {
  return x.decision == y.decision && x.i == y.i && x.j == y.j;
}

inline std::ostream& operator<<(std::ostream& os, const Step& s) {
  switch (s.decision) {
    case Decision::Pair:
      return os << "Pair(" << s.i << "," << s.j << ")";
    case Decision::LeftOnly:
      return os << "LeftOnly(" << s.i << ")";
    case Decision::RightOnly:
      return os << "RightOnly(" << s.j << ")";
    case Decision::Done:
      return os << "Done";
  }
  // Reached only by a value outside the enumerators, which prints nothing.
  return os;
}

}  // namespace tabvane
