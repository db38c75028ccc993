// Row alignment: `alg` as one decision and alg_steps as its loop, and Aligner,
// which yields the same decisions with an index of exact keys and bounded
// similarity checks.
#include "engine/align.h"

#include <algorithm>
#include <limits>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "engine/bounds.h"
#include "engine/keys.h"
#include "engine/matcher.h"
#include "support/large_pages.h"
#include "support/text_hash.h"
#include "support/utf8.h"

namespace tabvane {

AlgResult alg(const std::vector<std::string>& l1, const std::vector<std::string>& l2,
              std::int64_t idx1, std::int64_t idx2, std::int64_t max1, std::int64_t max2, int flg,
              double threshold) {
  if (idx1 >= max1 && idx2 >= max2) return {std::nullopt, std::nullopt, flg};
  if (idx1 >= max1) return {std::nullopt, idx2, flg};
  if (idx2 >= max2) return {idx1, std::nullopt, flg};
  std::int64_t p = idx1;
  std::int64_t q = idx2;
  bool hit = false;
  std::int64_t hx = 0;
  std::int64_t hy = 0;
  while (p < max1 && q < max2) {
    const std::int64_t x = flg == 0 ? p : idx1;
    const std::int64_t y = flg == 0 ? idx2 : q;
    const std::string_view t1 = right_trim(l1[static_cast<std::size_t>(x)]);
    const std::string_view t2 = right_trim(l2[static_cast<std::size_t>(y)]);
    if (t1 == t2) {
      hit = true, hx = x, hy = y;
      break;
    }
    // Only the first similar hit counts, and unequal keys never reach 1.00.
    if (!hit && threshold < 1.0 && is_similar(t1, t2, threshold)) hit = true, hx = x, hy = y;
    if (flg == 0) {
      ++q;
      flg = 1;
    } else {
      ++p;
      flg = 0;
    }
  }
  if (hit && hx == idx1 && hy == idx2) return {idx1, idx2, flg};
  if (hit && hx == idx1) return {std::nullopt, idx2, flg};
  if (hit) return {idx1, std::nullopt, flg};
  if (idx1 >= idx2) return {idx1, std::nullopt, flg};
  return {std::nullopt, idx2, flg};
}

std::vector<Step> alg_steps(const std::vector<std::string>& left,
                            const std::vector<std::string>& right, double threshold,
                            std::vector<int>* flags) {
  std::vector<Step> steps;
  const auto n1 = static_cast<std::int64_t>(left.size());
  const auto n2 = static_cast<std::int64_t>(right.size());
  std::int64_t idx1 = 0;
  std::int64_t idx2 = 0;
  int flag = 0;
  for (;;) {
    const AlgResult res = alg(left, right, idx1, idx2, n1, n2, flag, threshold);
    flag = res.flag;
    if (flags != nullptr) flags->push_back(flag);
    // The rows come from the result, so a position other than the one asked
    // about shows in the sequence.
    if (res.left && res.right) {
      steps.push_back({Decision::Pair, *res.left + 1, *res.right + 1});
    } else if (res.left) {
      steps.push_back({Decision::LeftOnly, *res.left + 1, 0});
    } else if (res.right) {
      steps.push_back({Decision::RightOnly, 0, *res.right + 1});
    } else {
      return steps;
    }
    if (res.left) ++idx1;
    if (res.right) ++idx2;
  }
}

struct Aligner::Impl {
  // The keys, right-trimmed: key k is left key k for k < nl, else right key
  // k - nl. Views of a key list's own keys, or of the caller's strings.
  std::span<const std::string_view> left_keys, right_keys;
  // The trimmed views, when the Aligner makes them.
  std::vector<std::string_view> left_views, right_views;
  std::uint32_t nl = 0;
  std::uint32_t nr = 0;
  // Equal trimmed keys share an id; the positions of each id, per side, ascending.
  std::vector<std::uint32_t> id;  // per key, left then right
  std::vector<std::uint32_t> left_start, left_pos, right_start, right_pos;
  // Code-point lengths of the trimmed keys (only when similar hits are possible).
  std::vector<std::uint32_t> cp_len;
  // Keys decoded on first use into dense character ids (assigned in order of
  // first sight), so that the bounds look characters up in flat tables.
  std::vector<std::uint32_t> page_of;  // code point / 256 -> page number + 1 (0: none yet)
  std::vector<std::uint32_t> pages;    // 256 entries per page: id + 1 (0: none yet)
  std::uint32_t next_id = 0;
  std::vector<char32_t> decoded_ids;
  std::vector<std::uint64_t> decoded_at;  // start in decoded_ids per key, or not_decoded
  static constexpr std::uint64_t not_decoded = ~std::uint64_t{0};

  double threshold = 1.0;
  bool similar_possible = false;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  int flag = 0;
  std::uint64_t ratios = 0;

  // Within a decision, candidates (x, b) share the right key R[b] and
  // candidates (a, y) the left key L[a]; each keeps a profile for the bounds,
  // and verdicts stay valid as long as the shared key does (across decisions too).
  static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
  PatternProfile left_profile, right_profile;
  std::uint32_t left_profile_of = none;   // the left position it profiles
  std::uint32_t right_profile_of = none;  // the right position it profiles
  Matcher matcher;
  std::uint32_t matcher_of = none;  // the right position it holds as text2
  // Verdict of (x, b) in left_verdict[x] and of (a, y) in right_verdict[y]:
  // epoch * 2 + similar, valid when the epoch is that of the current b (a).
  std::vector<std::uint32_t> left_verdict, right_verdict;
  std::uint32_t right_epoch = 0, right_epoch_of = none;
  std::uint32_t left_epoch = 0, left_epoch_of = none;

  std::string_view key(std::size_t k) const { return k < nl ? left_keys[k] : right_keys[k - nl]; }

  // Right-trims the keys of one side in place and hashes them.
  static void trim_and_hash(std::vector<std::string_view>& keys,
                            std::vector<std::uint64_t>& hashes);
  // Indexes trimmed keys, given with the text_hash of each.
  void index_keys(std::span<const std::string_view> left, std::span<const std::string_view> right,
                  std::span<const std::uint64_t> left_hash,
                  std::span<const std::uint64_t> right_hash);
  // First position >= from in `pos[start[i] .. start[i+1])`, or max.
  static std::uint32_t first_at_or_after(const std::vector<std::uint32_t>& start,
                                         const std::vector<std::uint32_t>& pos, std::uint32_t i,
                                         std::uint32_t from);
  char32_t dense_id(char32_t c);
  // Decodes key k unless it is decoded already.
  void decode(std::size_t k) {
    if (decoded_at[k] == not_decoded) decode_now(k);
  }
  void decode_now(std::size_t k);
  // The decoded key k; valid until the next decode.
  std::span<const char32_t> ids(std::size_t k) const {
    return {decoded_ids.data() + decoded_at[k], cp_len[k]};
  }
  // The fewest matched characters whose ratio over `total` characters passes.
  std::size_t needed_matches(std::size_t total) {
    if (total < need_of_total.size() && need_of_total[total] != 0) return need_of_total[total] - 1;
    return find_needed_matches(total);
  }
  std::size_t find_needed_matches(std::size_t total);
  std::vector<std::uint32_t> need_of_total;  // need + 1 by total, 0: not yet known
  // The decoded key of the candidate's varying side.
  std::span<const char32_t> varying(std::uint32_t x, std::uint32_t y, bool left_varies) const {
    return left_varies ? ids(x) : ids(nl + y);
  }
  bool similar(std::uint32_t x, std::uint32_t y);
  int screen(std::uint32_t x, std::uint32_t y, bool left_varies, std::size_t& need);
  bool passes(std::uint32_t x, std::uint32_t y);
  void compute_verdicts(std::uint32_t x, std::uint32_t y, bool left_varies, std::uint32_t epoch);
  bool tile_verdict(std::uint32_t x, std::uint32_t y, bool left_varies, std::uint32_t epoch);
  bool compute_tile(std::uint32_t at, std::uint32_t fixed_at, bool left_varies);

  // Pair answers of the LCS bound, computed a tile at a time: a block of
  // keys of one side against `tile` consecutive keys of the other, the
  // latter the patterns of a group that serves the whole search. For key k of
  // a side, those against keys base .. base + tile - 1 of the other side
  // (known: which ones are there).
  static constexpr std::size_t tile = PatternGroup::lanes;
  // The varying side's keys a tile takes at once: the texts the group runs in
  // one go (the search asks for them one after another).
  static constexpr std::size_t block_size = 16;
  // Tiles pay in long searches; a search takes them from this candidate on
  // (the candidates before it, the per pattern batch).
  static constexpr std::uint64_t tiles_from = 32;
  std::uint64_t searched = 0;  // the candidate the search is at
  struct TileBits {
    std::uint32_t base = none;
    std::uint8_t known = 0;
    std::uint8_t reach = 0;
  };
  std::vector<TileBits> left_tiles, right_tiles;

  // The keys a search holds fixed, as the patterns of a group: the left keys
  // from `base` on (measured against right keys) and the right keys from
  // `base` on (measured against left keys), as many as fit, up to a tile.
  struct FixedGroup {
    PatternGroup patterns;
    std::uint32_t base = none;
    std::size_t count = 0;
  };
  FixedGroup left_fixed, right_fixed;

  void start_epochs();
  Step next();
};

void Aligner::Impl::trim_and_hash(std::vector<std::string_view>& keys,
                                  std::vector<std::uint64_t>& hashes) {
  hashes.resize(keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) {
    keys[k] = right_trim(keys[k]);
    hashes[k] = text_hash(keys[k]);
  }
}

void Aligner::Impl::index_keys(std::span<const std::string_view> left,
                               std::span<const std::string_view> right,
                               std::span<const std::uint64_t> left_hash,
                               std::span<const std::uint64_t> right_hash) {
  constexpr std::size_t limit = std::numeric_limits<std::uint32_t>::max() / 2;
  if (left.size() > limit || right.size() > limit) throw std::length_error("key list too long");
  nl = static_cast<std::uint32_t>(left.size());
  nr = static_cast<std::uint32_t>(right.size());
  const std::size_t n = std::size_t{nl} + nr;
  left_keys = left;
  right_keys = right;
  const auto hash = [&](std::size_t k) { return k < nl ? left_hash[k] : right_hash[k - nl]; };
  // Open addressing over the trimmed keys; a slot holds the key's hash in its
  // upper half (to skip most key comparisons) and id + 1 in its lower half.
  std::size_t cap = 16;
  while (cap < 2 * n) cap *= 2;
  ZeroedSlots slots(cap);
  std::vector<std::uint32_t> first_key;  // a key of each id
  first_key.reserve(n);
  id.resize(n);
  // The slots of long lists lie far apart in memory: those of the keys a few
  // ahead are fetched meanwhile. The ids follow the keys' order, whatever
  // their hashes.
  constexpr std::size_t ahead = 16;
  for (std::size_t k = 0; k < std::min(ahead, n); ++k)
    __builtin_prefetch(&slots[hash(k) & (cap - 1)]);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string_view s = key(k);
    const std::uint64_t hv = hash(k);
    if (k + ahead < n) __builtin_prefetch(&slots[hash(k + ahead) & (cap - 1)]);
    const std::uint64_t tag = hv >> 32 << 32;
    std::size_t h = hv & (cap - 1);
    for (;;) {
      const std::uint64_t slot = slots[h];
      if (slot == 0) {
        first_key.push_back(static_cast<std::uint32_t>(k));
        slots[h] = tag | first_key.size();
        id[k] = static_cast<std::uint32_t>(first_key.size() - 1);
        break;
      }
      const auto slot_id = static_cast<std::uint32_t>(slot) - 1;
      if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag && key(first_key[slot_id]) == s) {
        id[k] = slot_id;
        break;
      }
      h = (h + 1) & (cap - 1);
    }
  }
  const std::size_t ids = first_key.size();
  auto build = [&](std::size_t begin, std::size_t end, std::vector<std::uint32_t>& start,
                   std::vector<std::uint32_t>& pos) {
    start.assign(ids + 1, 0);
    for (std::size_t k = begin; k < end; ++k) ++start[id[k] + 1];
    for (std::size_t i = 0; i < ids; ++i) start[i + 1] += start[i];
    pos.resize(end - begin);
    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
    for (std::size_t k = begin; k < end; ++k)
      pos[fill[id[k]]++] = static_cast<std::uint32_t>(k - begin);
  };
  build(0, nl, left_start, left_pos);
  build(nl, n, right_start, right_pos);
  if (similar_possible) {
    cp_len.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      if (key(k).size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("key too long");
      cp_len[k] = static_cast<std::uint32_t>(utf8::length(key(k)));
    }
    decoded_at.assign(n, not_decoded);
    page_of.assign(0x110000 / 256 + 1, 0);
    left_verdict.assign(nl, 0);
    right_verdict.assign(nr, 0);
    left_tiles.assign(nl, TileBits{});
    right_tiles.assign(nr, TileBits{});
  }
}

char32_t Aligner::Impl::dense_id(char32_t c) {
  std::uint32_t& page = page_of[c / 256];
  if (page == 0) {
    pages.resize(pages.size() + 256, 0);
    page = static_cast<std::uint32_t>(pages.size() / 256);
  }
  std::uint32_t& slot = pages[(page - 1) * std::size_t{256} + c % 256];
  if (slot == 0) slot = ++next_id;
  return slot - 1;
}

void Aligner::Impl::decode_now(std::size_t k) {
  decoded_at[k] = decoded_ids.size();
  const std::string_view s = key(k);
  std::size_t pos = 0;
  while (pos < s.size()) decoded_ids.push_back(dense_id(utf8::next(s, pos)));
}

std::uint32_t Aligner::Impl::first_at_or_after(const std::vector<std::uint32_t>& start,
                                               const std::vector<std::uint32_t>& pos,
                                               std::uint32_t i, std::uint32_t from) {
  const auto first = pos.begin() + start[i];
  const auto last = pos.begin() + start[i + 1];
  const auto it = std::lower_bound(first, last, from);
  return it == last ? std::numeric_limits<std::uint32_t>::max() : *it;
}

// Starts new verdict epochs where the shared keys L[a] and R[b] changed.
void Aligner::Impl::start_epochs() {
  constexpr std::uint32_t last_epoch = none >> 1;
  if (left_epoch == last_epoch || right_epoch == last_epoch) {
    std::fill(left_verdict.begin(), left_verdict.end(), 0);
    std::fill(right_verdict.begin(), right_verdict.end(), 0);
    left_epoch = right_epoch = 0;
    left_epoch_of = right_epoch_of = none;
  }
  if (a != left_epoch_of) left_epoch_of = a, ++left_epoch;
  if (b != right_epoch_of) right_epoch_of = b, ++right_epoch;
}

std::size_t Aligner::Impl::find_needed_matches(std::size_t total) {
  // The ratio grows with the matches; start from an estimate next to the answer.
  auto find = [&] {
    auto need = static_cast<std::size_t>(threshold * static_cast<double>(total) / 2.0);
    while (need > 0 && ratio_of(need - 1, total) >= threshold) --need;
    while (ratio_of(need, total) < threshold) ++need;
    return need;
  };
  // Remembered for the totals of short keys, where finding it costs the most
  // next to the bounds.
  constexpr std::size_t remembered = 1 << 14;
  if (total >= remembered) return find();
  if (need_of_total.empty()) need_of_total.assign(remembered, 0);
  std::uint32_t& known = need_of_total[total];
  if (known == 0) known = static_cast<std::uint32_t>(find() + 1);
  return known - 1;
}

// Whether L[x] and R[y] (unequal) are similar; one of x == a, y == b holds.
bool Aligner::Impl::similar(std::uint32_t x, std::uint32_t y) {
  const bool left_varies = y == b;  // (a, b) counts as left-varying
  const std::uint32_t& verdict = left_varies ? left_verdict[x] : right_verdict[y];
  const std::uint32_t epoch = left_varies ? right_epoch : left_epoch;
  if (verdict >> 1 != epoch && !tile_verdict(x, y, left_varies, epoch))
    compute_verdicts(x, y, left_varies, epoch);
  return (verdict & 1) != 0;
}

// Sets the verdict of candidate (x, y), and those of the candidates of the
// same kind right after it (the next left rows against R[b], or L[a] against
// the next right rows) that have none, up to a batch: the search is likely
// to ask for them next, and the LCS bound takes a batch about as fast as one.
void Aligner::Impl::compute_verdicts(std::uint32_t x, std::uint32_t y, bool left_varies,
                                     std::uint32_t epoch) {
  constexpr std::size_t batch = PatternProfile::batch;
  auto slot = [&](std::size_t k) -> std::uint32_t& {
    return left_varies ? left_verdict[x + k] : right_verdict[y + k];
  };
  std::size_t count = 0;
  while (count < batch && (left_varies ? x + count < nl : y + count < nr) &&
         (count == 0 || slot(count) >> 1 != epoch)) {
    ++count;
  }
  auto member = [&](std::size_t k) {
    return left_varies ? std::pair{static_cast<std::uint32_t>(x + k), y}
                       : std::pair{x, static_cast<std::uint32_t>(y + k)};
  };
  std::size_t needs[batch] = {};
  bool open[batch] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const auto [cx, cy] = member(k);
    open[k] = screen(cx, cy, left_varies, needs[k]) != 0;
  }
  // The texts of the members the LCS bound decides, taken once every key is
  // decoded.
  std::span<const char32_t> texts[batch];
  std::size_t lane_needs[batch] = {};
  std::size_t lanes = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!open[k]) continue;
    const auto [cx, cy] = member(k);
    texts[lanes] = varying(cx, cy, left_varies);
    lane_needs[lanes++] = needs[k];
  }
  bool reaches[batch] = {};
  PatternProfile& profile = left_varies ? right_profile : left_profile;
  profile.lcs_reaches_batch(texts, lane_needs, lanes, reaches);
  for (std::size_t k = 0, lane = 0; k < count; ++k) {
    bool result = false;
    if (open[k]) {
      const auto [cx, cy] = member(k);
      result = reaches[lane++] && passes(cx, cy);
    }
    slot(k) = epoch << 1 | (result ? 1 : 0);
  }
}

// Sets the verdict of candidate (x, y) from its tile's answer, computing the
// tile first where it is not at hand. False (and nothing done) where the
// keys do not fit a tile or the search is still short.
bool Aligner::Impl::tile_verdict(std::uint32_t x, std::uint32_t y, bool left_varies,
                                 std::uint32_t epoch) {
  const std::uint32_t at = left_varies ? x : y;
  const std::uint32_t fixed_at = left_varies ? y : x;
  const TileBits& bits = (left_varies ? left_tiles : right_tiles)[at];
  auto known = [&] {
    return bits.base != none && fixed_at >= bits.base && fixed_at - bits.base < tile &&
           (bits.known >> (fixed_at - bits.base) & 1) != 0;
  };
  if (!known() && (searched < tiles_from || !compute_tile(at, fixed_at, left_varies))) return false;
  const bool result = (bits.reach >> (fixed_at - bits.base) & 1) != 0 && passes(x, y);
  (left_varies ? left_verdict[at] : right_verdict[at]) = epoch << 1 | (result ? 1 : 0);
  return true;
}

// The LCS bound's answers for the block of `block_size` keys of the varying side
// that holds key `at` against the keys fixed_at .. fixed_at + tile - 1 of the
// other side (as far as there are keys and they fit a PatternGroup), for the
// block's keys the search can still ask about. False where the key at
// fixed_at is too long for a PatternGroup.
bool Aligner::Impl::compute_tile(std::uint32_t at, std::uint32_t fixed_at, bool left_varies) {
  const std::uint32_t side_count = left_varies ? nl : nr;
  const std::size_t side_base = left_varies ? 0 : nl;  // key number of the side's first key
  const std::size_t fixed_base = left_varies ? nl : 0;
  const std::uint32_t fixed_count = left_varies ? nr : nl;
  FixedGroup& fixed = left_varies ? right_fixed : left_fixed;
  if (fixed.base != fixed_at) {
    std::size_t count = 0;
    while (count < tile && fixed_at + count < fixed_count &&
           PatternGroup::fits(cp_len[fixed_base + fixed_at + count])) {
      ++count;
    }
    fixed.base = fixed_at;
    fixed.count = count;
    if (count > 0) {
      for (std::size_t k = 0; k < count; ++k) decode(fixed_base + fixed_at + k);
      std::span<const char32_t> members[tile];
      for (std::size_t k = 0; k < count; ++k) members[k] = ids(fixed_base + fixed_at + k);
      fixed.patterns.set(members, count);
    }
  }
  const std::size_t count = fixed.count;
  if (count == 0) return false;
  // Keys before the varying side's position are never asked about again.
  const std::uint32_t from = left_varies ? a : b;
  const auto block = static_cast<std::uint32_t>(at / block_size * block_size);
  const std::uint32_t first = std::max(block, from);
  const std::size_t texts_count = std::min<std::size_t>(block + block_size, side_count) - first;
  // Every key is decoded before any decoded text is taken.
  for (std::size_t t = 0; t < texts_count; ++t) decode(side_base + first + t);
  std::span<const char32_t> texts[block_size];
  std::size_t needs[block_size * PatternGroup::lanes] = {};
  bool reaches[block_size * PatternGroup::lanes] = {};
  for (std::size_t t = 0; t < texts_count; ++t) {
    texts[t] = ids(side_base + first + t);
    const std::size_t length = cp_len[side_base + first + t];
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t fixed_length = cp_len[fixed_base + fixed_at + k];
      // Every bound U on the matches is held against the fewest that pass.
      const std::size_t pass = needed_matches(length + fixed_length);
      needs[t * PatternGroup::lanes + k] =
          std::min(length, fixed_length) >= pass ? pass : std::min(length, fixed_length) + 1;
    }
  }
  fixed.patterns.lcs_reaches(texts, texts_count, needs, reaches);
  std::vector<TileBits>& tiles = left_varies ? left_tiles : right_tiles;
  for (std::size_t t = 0; t < texts_count; ++t) {
    TileBits& bits = tiles[first + t];
    bits.base = fixed_at;
    bits.known = static_cast<std::uint8_t>((1u << count) - 1);
    bits.reach = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (reaches[t * PatternGroup::lanes + k]) bits.reach |= static_cast<std::uint8_t>(1u << k);
    }
  }
  return true;
}

// The bounds that come before the LCS: 0 when they rule out a pass, else -1.
// Leaves the shared key profiled and sets the matches that pass.
int Aligner::Impl::screen(std::uint32_t x, std::uint32_t y, bool left_varies, std::size_t& need) {
  const std::size_t lx = cp_len[x];
  const std::size_t ly = cp_len[nl + y];
  // Every bound U on the matches is held against the fewest that pass.
  need = needed_matches(lx + ly);
  if (std::min(lx, ly) < need) return 0;
  decode(x);
  decode(nl + y);
  if (left_varies && right_profile_of != b) {
    right_profile.set(ids(nl + b));
    right_profile_of = b;
  }
  if (!left_varies && left_profile_of != a) {
    left_profile.set(ids(a));
    left_profile_of = a;
  }
  // The shared count costs about what the bit-parallel LCS of one or two
  // words does (which stops early besides), and more than that of up to four
  // words taken four texts side by side: it pays only before a longer LCS
  // taken alone. (Keys that are permutations of each other always pass it.)
  PatternProfile& profile = left_varies ? right_profile : left_profile;
  if (profile.words() > 2 && !profile.side_by_side() &&
      profile.shared_count(varying(x, y, left_varies)) < need) {
    return 0;
  }
  return -1;
}

// The full ratio test, for a candidate whose bounds all pass.
bool Aligner::Impl::passes(std::uint32_t x, std::uint32_t y) {
  ++ratios;
  if (matcher_of != y) {
    matcher.set_text2(ids(nl + y));
    matcher_of = y;
  }
  const std::size_t m = matcher.matches(ids(x));
  return ratio_of(m, std::size_t{cp_len[x]} + cp_len[nl + y]) >= threshold;
}

Step Aligner::Impl::next() {
  if (a >= nl && b >= nr) return {Decision::Done, 0, 0};
  if (a >= nl) return {Decision::RightOnly, 0, ++b};
  if (b >= nr) return {Decision::LeftOnly, ++a, 0};
  // Candidates are numbered s = 0, 1, ... in search order; the search from
  // flag f holds n of them.
  const std::uint64_t rl = nl - a;
  const std::uint64_t rr = nr - b;
  const std::uint64_t n = flag == 0 ? std::min(2 * rl, 2 * rr - 1) : std::min(2 * rl - 1, 2 * rr);
  auto candidate = [&](std::uint64_t s) -> std::pair<std::uint32_t, std::uint32_t> {
    const bool left_moves = (s % 2 == 0) == (flag == 0);
    const auto k = static_cast<std::uint32_t>((s + 1) / 2);
    return left_moves ? std::pair{a + k, b} : std::pair{a, b + k};
  };
  // The first exact hit: the first left key equal to R[b] at or after a, and
  // the first right key equal to L[a] at or after b; whichever comes first.
  std::uint64_t exact = n;
  const std::uint32_t x = first_at_or_after(left_start, left_pos, id[nl + b], a);
  if (x != std::numeric_limits<std::uint32_t>::max()) {
    const std::uint64_t k = x - a;
    exact = std::min(exact, k == 0 ? 0 : (flag == 0 ? 2 * k : 2 * k - 1));
  }
  const std::uint32_t y = first_at_or_after(right_start, right_pos, id[a], b);
  if (y != std::numeric_limits<std::uint32_t>::max()) {
    const std::uint64_t k = y - b;
    exact = std::min(exact, k == 0 ? 0 : (flag == 0 ? 2 * k - 1 : 2 * k));
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> hit;
  if (exact < n) {
    hit = candidate(exact);
    flag ^= static_cast<int>(exact % 2);
  } else {
    if (similar_possible) {
      start_epochs();
      for (std::uint64_t s = 0; s < n; ++s) {
        const auto [cx, cy] = candidate(s);
        searched = s;
        if (similar(cx, cy)) {
          hit = std::pair{cx, cy};
          break;
        }
      }
    }
    flag ^= static_cast<int>(n % 2);
  }
  if (hit && hit->first == a && hit->second == b) {
    ++a, ++b;
    return {Decision::Pair, a, b};
  }
  if (hit ? hit->first == a : a < b) return {Decision::RightOnly, 0, ++b};
  return {Decision::LeftOnly, ++a, 0};
}

Aligner::Aligner(const KeyList& left, const KeyList& right, double threshold)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.threshold = threshold;
  // Unequal keys never reach a ratio of 1.
  m.similar_possible = threshold < 1.0;
  // A list of trimmed keys brings their hashes; the keys of another (or of
  // one whose hashes are gone) are trimmed and hashed here.
  std::vector<std::uint64_t> left_hashes, right_hashes;
  const bool own_left = left.trailing_space() || left.hashes().size() != left.size();
  const bool own_right = right.trailing_space() || right.hashes().size() != right.size();
  if (own_left) {
    m.left_views.assign(left.keys().begin(), left.keys().end());
    Impl::trim_and_hash(m.left_views, left_hashes);
  }
  if (own_right) {
    m.right_views.assign(right.keys().begin(), right.keys().end());
    Impl::trim_and_hash(m.right_views, right_hashes);
  }
  m.index_keys(own_left ? std::span<const std::string_view>(m.left_views) : left.keys(),
               own_right ? std::span<const std::string_view>(m.right_views) : right.keys(),
               own_left ? std::span<const std::uint64_t>(left_hashes) : left.hashes(),
               own_right ? std::span<const std::uint64_t>(right_hashes) : right.hashes());
}

Aligner::Aligner(const std::vector<std::string>& left, const std::vector<std::string>& right,
                 double threshold)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.threshold = threshold;
  m.similar_possible = threshold < 1.0;
  std::vector<std::uint64_t> left_hashes, right_hashes;
  m.left_views.assign(left.begin(), left.end());
  m.right_views.assign(right.begin(), right.end());
  Impl::trim_and_hash(m.left_views, left_hashes);
  Impl::trim_and_hash(m.right_views, right_hashes);
  m.index_keys(m.left_views, m.right_views, left_hashes, right_hashes);
}

Aligner::~Aligner() = default;

Step Aligner::next() { return impl_->next(); }

std::uint64_t Aligner::ratios_computed() const { return impl_->ratios; }

std::vector<Step> align_all(const std::vector<std::string>& left,
                            const std::vector<std::string>& right, double threshold) {
  std::vector<Step> steps;
  steps.reserve(std::max(left.size(), right.size()));
  Aligner aligner(left, right, threshold);
  for (Step s = aligner.next(); s.decision != Decision::Done; s = aligner.next())
    steps.push_back(s);
  return steps;
}

}  // namespace tabvane
