// Character-count and bit-parallel LCS bounds over one indexed pattern. The
// inner loops are branch-free: a character the pattern lacks maps to local
// index 0, whose count and masks are zero.
#include "engine/bounds.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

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

namespace {

// The set bits of a word, written out so that targets without a population
// count instruction need no library call (compilers turn it into the
// instruction where there is one).
std::size_t ones(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
}

// One step of the recurrence, on one word and on two; v ^ u is v & ~m.
void step(std::uint64_t& v, const std::uint64_t* m) {
  const std::uint64_t u = v & m[0];
  v = (v + u) | (v ^ u);
}

void step(PatternProfile::TwoWords& v, const std::uint64_t* m) {
  const std::uint64_t u0 = v.low & m[0];
  const std::uint64_t u1 = v.high & m[1];
  const std::uint64_t sum0 = v.low + u0;
  const std::uint64_t sum1 = v.high + u1 + static_cast<std::uint64_t>(sum0 < u0);
  v.low = sum0 | (v.low ^ u0);
  v.high = sum1 | (v.high ^ u1);
}

// The bit vector before the first character: all ones.
template <class Word>
Word all_ones() {
  return Word{};
}
template <>
std::uint64_t all_ones<std::uint64_t>() {
  return ~std::uint64_t{0};
}

std::size_t zero_bits(std::uint64_t v) { return ones(~v); }
std::size_t zero_bits(const PatternProfile::TwoWords& v) { return ones(~v.low) + ones(~v.high); }

// Where the bit-parallel LCS of a text of n characters may stop: after i
// characters the zero bits count k matches, and each of the n - i
// characters left adds at most one, so the answer to "at least need?" is
// settled once k >= need or k + n - i < need. Returns 1 or 0 when settled;
// else -1 with `check` set to the next point where it can be (k staying as it
// is, or growing by one a character), but a few characters on.
int settle(std::size_t k, std::size_t i, std::size_t n, std::size_t need, std::size_t& check) {
  if (k >= need) return 1;
  if (k + (n - i) < need) return 0;
  const std::size_t next = std::min(n - need + k + 1, i + need - k);
  check = std::min(std::max(next, i + 8), n);
  return -1;
}

// The first point where the answer may be settled (k = 0 or k = i).
std::size_t first_check(std::size_t n, std::size_t need) { return std::min(n + 1 - need, need); }

// One text's run in a batch: where it may next be settled and its answer
// once settled (-1 before).
struct BatchLane {
  const char32_t* text;
  std::size_t n;
  std::size_t need;
  std::size_t check;
  int answer;
};

#if defined(__x86_64__) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define TABVANE_BATCH_LANES 1
#include <immintrin.h>
// The batch on 256-bit vectors, one 64-bit element per text, W words (1 to
// batch_words) per pattern: the recurrence of `step` element by element, the
// carry between words from unsigned comparisons. A settled text (or an absent
// one) reads one character again and again, one the pattern lacks: its
// element changes no more. Kept off Windows, whose compilers do not align the
// stack for spilled 256-bit values.
template <std::size_t W>
__attribute__((target("avx2"))) void run_batch(const std::uint64_t* masks,
                                               const std::uint32_t* local_of,
                                               std::size_t local_size, BatchLane* lanes) {
  using Vector [[gnu::vector_size(32)]] = std::uint64_t;
  static const char32_t absent = ~char32_t{0};
  Vector v[W];
  for (Vector& word : v) word = ~Vector{};
  // The texts go in step, so all open ones are at the same position i. Each
  // run goes to the next checkpoint of any of them, or a few characters on,
  // but never past the end of one.
  for (std::size_t i = 0;;) {
    std::size_t stop = ~std::size_t{0};
    std::size_t end = ~std::size_t{0};
    const char32_t* text[PatternProfile::batch];
    std::size_t stride[PatternProfile::batch];
    for (std::size_t k = 0; k < PatternProfile::batch; ++k) {
      const bool open = lanes[k].answer < 0;
      text[k] = open ? lanes[k].text : &absent;
      stride[k] = open ? ~std::size_t{0} : 0;
      if (open) stop = std::min(stop, lanes[k].check), end = std::min(end, lanes[k].n);
    }
    if (end == ~std::size_t{0}) return;
    stop = std::min(std::max(stop, i + 8), end);
    for (; i < stop; ++i) {
      const std::uint64_t* m[PatternProfile::batch];
      for (std::size_t k = 0; k < PatternProfile::batch; ++k) {
        const char32_t c = text[k][i & stride[k]];
        m[k] = masks + std::size_t{c < local_size ? local_of[c] : 0} * W;
      }
      if constexpr (W <= 2) {
        Vector& low = v[0];
        const Vector mask_low = {m[0][0], m[1][0], m[2][0], m[3][0]};
        const Vector u_low = low & mask_low;
        const Vector sum_low = low + u_low;
        if constexpr (W == 2) {
          Vector& high = v[1];
          const Vector mask_high = {m[0][1], m[1][1], m[2][1], m[3][1]};
          const Vector u_high = high & mask_high;
          // The comparison gives -1 where the low word carried.
          high =
              (high + u_high - __builtin_convertvector(sum_low < u_low, Vector)) | (high ^ u_high);
        }
        low = sum_low | (low ^ u_low);
      } else {
        // The carry into each word is 0 or all ones (-1) per element.
        Vector carry = {};
        for (std::size_t w = 0; w < W; ++w) {
          const Vector mask = {m[0][w], m[1][w], m[2][w], m[3][w]};
          const Vector x = v[w];
          const Vector u = x & mask;
          const Vector sum = x + u;
          const Vector sum2 = sum - carry;
          carry = __builtin_convertvector((sum < u) | (sum2 < sum), Vector);
          v[w] = sum2 | (x ^ u);
        }
      }
    }
    for (std::size_t k = 0; k < PatternProfile::batch; ++k) {
      BatchLane& lane = lanes[k];
      if (lane.answer >= 0 || i < lane.check) continue;
      std::size_t zeros = 0;
      for (std::size_t w = 0; w < W; ++w) zeros += ones(~v[w][k]);
      lane.answer = settle(zeros, i, lane.n, lane.need, lane.check);
    }
  }
}

#endif

// The widest path the processor takes.
LcsPath widest_path() {
#ifdef TABVANE_BATCH_LANES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") == 0) return LcsPath::words;
  const bool wide =
      __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vpopcntdq") != 0;
  return wide ? LcsPath::avx512 : LcsPath::avx2;
#endif
  return LcsPath::words;
}

std::atomic<LcsPath>& path_in_use() {
  static std::atomic<LcsPath> path{widest_path()};
  return path;
}

LcsPath current_path() { return path_in_use().load(std::memory_order_relaxed); }

}  // namespace

template <class Word>
bool PatternProfile::reaches(std::span<const char32_t> text, std::size_t need) const {
  const std::size_t n = text.size();
  Word v = all_ones<Word>();
  std::size_t i = 0;
  std::size_t check = first_check(n, need);
  for (;;) {
    for (; i < check; ++i) step(v, masks_.data() + std::size_t{local(text[i])} * sizeof(Word) / 8);
    if (const int settled = settle(zero_bits(v), i, n, need, check); settled >= 0) {
      return settled == 1;
    }
  }
}

// Patterns of more than two words: lcs_length's loop, with the same stops.
bool PatternProfile::reaches_in_words(std::span<const char32_t> text, std::size_t need) {
  v_.assign(words_, ~std::uint64_t{0});
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t check = first_check(n, need);
  for (;;) {
    for (; i < check; ++i) {
      const std::uint64_t* m = masks_.data() + std::size_t{local(text[i])} * words_;
      std::uint64_t carry = 0;
      for (std::size_t w = 0; w < words_; ++w) {
        const std::uint64_t x = v_[w];
        const std::uint64_t sum = x + (x & m[w]);
        const std::uint64_t sum2 = sum + carry;
        carry = static_cast<std::uint64_t>((sum < x) | (sum2 < sum));
        v_[w] = sum2 | (x & ~m[w]);
      }
    }
    std::size_t k = 0;
    for (const std::uint64_t v : v_) k += ones(~v);
    if (const int settled = settle(k, i, n, need, check); settled >= 0) return settled == 1;
  }
}

bool PatternProfile::lcs_reaches(std::span<const char32_t> text, std::size_t need) {
  if (need == 0) return true;
  if (need > std::min(length_, text.size())) return false;
  if (words_ == 1) return reaches<std::uint64_t>(text, need);
  if (words_ == 2) return reaches<TwoWords>(text, need);
  return reaches_in_words(text, need);
}

bool PatternProfile::side_by_side() const {
#ifdef TABVANE_BATCH_LANES
  return words_ <= batch_words && current_path() != LcsPath::words;
#else
  return false;
#endif
}

void PatternProfile::lcs_reaches_batch(const std::span<const char32_t>* texts,
                                       const std::size_t* needs, std::size_t count, bool* answers) {
#ifdef TABVANE_BATCH_LANES
  if (count > 1 && side_by_side()) {
    BatchLane lanes[batch];
    for (std::size_t k = 0; k < batch; ++k) {
      BatchLane& lane = lanes[k];
      lane = {nullptr, 0, 0, 0, 0};
      if (k >= count) continue;
      lane.text = texts[k].data();
      lane.n = texts[k].size();
      lane.need = needs[k];
      if (lane.need == 0) {
        lane.answer = 1;
      } else if (lane.need > std::min(length_, lane.n)) {
        lane.answer = 0;
      } else {
        lane.check = first_check(lane.n, lane.need);
        lane.answer = -1;
      }
    }
    switch (words_) {
      case 1:
        run_batch<1>(masks_.data(), local_of_.data(), local_of_.size(), lanes);
        break;
      case 2:
        run_batch<2>(masks_.data(), local_of_.data(), local_of_.size(), lanes);
        break;
      case 3:
        run_batch<3>(masks_.data(), local_of_.data(), local_of_.size(), lanes);
        break;
      default:
        run_batch<4>(masks_.data(), local_of_.data(), local_of_.size(), lanes);
        break;
    }
    for (std::size_t k = 0; k < count; ++k) answers[k] = lanes[k].answer == 1;
    return;
  }
#endif
  for (std::size_t k = 0; k < count; ++k) answers[k] = lcs_reaches(texts[k], needs[k]);
}

void PatternGroup::set(const std::span<const char32_t>* patterns, std::size_t count) {
  for (const char32_t c : chars_) row_of_[c] = 0;
  count_ = count;
  words_ = 1;
  chars_.clear();
  for (std::size_t k = 0; k < count; ++k) {
    lengths_[k] = patterns[k].size();
    words_ = std::max(words_, (lengths_[k] + 63) / 64);
    for (const char32_t c : patterns[k]) {
      if (c >= row_of_.size()) row_of_.resize(std::size_t{c} + 1 + row_of_.size() / 2, 0);
      if (row_of_[c] == 0) {
        chars_.push_back(c);
        row_of_[c] = static_cast<std::uint32_t>(chars_.size());
      }
    }
  }
  table_.assign((chars_.size() + 1) * words_ * lanes, 0);
  for (std::size_t k = 0; k < count; ++k) {
    for (std::size_t pos = 0; pos < lengths_[k]; ++pos) {
      const std::size_t row = row_of_[patterns[k][pos]];
      table_[(row * words_ + pos / 64) * lanes + k] |= std::uint64_t{1} << (pos % 64);
    }
  }
}

namespace {

// One pattern of a group: its need, where it may next be settled and its
// answer once settled (-1 before).
struct GroupLane {
  std::size_t need;
  std::size_t check;
  int answer;
};

// The texts a group takes in one go (more are taken in turn).
constexpr std::size_t texts_in_go = 16;

// One text of a group's run: its characters, their count, the lanes of the
// group's patterns against it, and whether any of them is still open.
struct GroupText {
  const char32_t* text;
  std::size_t n;
  GroupLane lanes[PatternGroup::lanes];
  bool open;
};

// The group's patterns against T texts at once, whose characters have their
// rows in `rows` (row 0 past its end), with vectors of VL 64-bit elements:
// 8 / VL vectors a word. The recurrence of `step` element by element, the
// carry between words from unsigned comparisons (0 or -1). The texts go in
// step, so that their runs overlap (each one's recurrence is a chain of
// dependent steps); a text whose patterns are all settled, or an absent one,
// reads one character again and again, one no pattern has: its elements
// change no more. Settled patterns go on in step with the others, unread.
template <std::size_t W, std::size_t VL, std::size_t T, class Vector>
[[gnu::always_inline]] inline void run_group(const std::uint64_t* table, GroupText* const* texts,
                                             const std::uint32_t* rows, std::size_t row_count) {
  constexpr std::size_t lanes_count = PatternGroup::lanes;
  constexpr std::size_t parts = lanes_count / VL;
  static const char32_t absent = ~char32_t{0};
  Vector v[T][W][parts];
  for (auto& text : v) {
    for (auto& word : text) {
      for (Vector& part : word) part = ~Vector{};
    }
  }
  for (std::size_t i = 0;;) {
    // Each run goes to the next checkpoint of any open pattern, or a few
    // characters on, but never past the end of an open text.
    std::size_t stop = ~std::size_t{0};
    std::size_t end = ~std::size_t{0};
    const char32_t* chars[T];
    std::size_t stride[T];
    for (std::size_t t = 0; t < T; ++t) {
      const GroupText& text = *texts[t];
      chars[t] = text.open ? text.text : &absent;
      stride[t] = text.open ? ~std::size_t{0} : 0;
      if (!text.open) continue;
      end = std::min(end, text.n);
      for (const GroupLane& lane : text.lanes) {
        if (lane.answer < 0) stop = std::min(stop, lane.check);
      }
    }
    if (end == ~std::size_t{0}) return;
    stop = std::min(std::max(stop, i + 64), end);
    for (; i < stop; ++i) {
      const std::uint64_t* m[T];
      for (std::size_t t = 0; t < T; ++t) {
        const char32_t c = chars[t][i & stride[t]];
        m[t] = table + std::size_t{c < row_count ? rows[c] : 0} * W * lanes_count;
      }
      for (std::size_t t = 0; t < T; ++t) {
        for (std::size_t p = 0; p < parts; ++p) {
          Vector carry = {};
          for (std::size_t w = 0; w < W; ++w) {
            Vector mask;
            std::memcpy(&mask, m[t] + w * lanes_count + p * VL, sizeof(Vector));
            const Vector x = v[t][w][p];
            const Vector u = x & mask;
            const Vector sum = x + u;
            const Vector sum2 = sum - carry;
            if (w + 1 < W) carry = __builtin_convertvector((sum < u) | (sum2 < sum), Vector);
            v[t][w][p] = sum2 | (x ^ u);
          }
        }
      }
    }
    for (std::size_t t = 0; t < T; ++t) {
      GroupText& text = *texts[t];
      if (!text.open) continue;
      text.open = false;
      for (std::size_t k = 0; k < lanes_count; ++k) {
        GroupLane& lane = text.lanes[k];
        if (lane.answer < 0 && i >= lane.check) {
          std::size_t zeros = 0;
          for (std::size_t w = 0; w < W; ++w) zeros += ones(~v[t][w][k / VL][k % VL]);
          lane.answer = settle(zeros, i, text.n, lane.need, lane.check);
        }
        if (lane.answer < 0) text.open = true;
      }
    }
  }
}

// The same one text and one pattern at a time, on plain words.
template <std::size_t W>
void run_group_plain(const std::uint64_t* table, GroupText* texts, std::size_t count,
                     const std::uint32_t* rows, std::size_t row_count) {
  constexpr std::size_t lanes_count = PatternGroup::lanes;
  for (std::size_t t = 0; t < count; ++t) {
    const char32_t* text = texts[t].text;
    const std::size_t n = texts[t].n;
    for (std::size_t k = 0; k < lanes_count; ++k) {
      GroupLane& lane = texts[t].lanes[k];
      std::uint64_t v[W];
      for (std::uint64_t& word : v) word = ~std::uint64_t{0};
      for (std::size_t i = 0; lane.answer < 0;) {
        for (; i < lane.check; ++i) {
          const char32_t c = text[i];
          const std::uint64_t* m =
              table + std::size_t{c < row_count ? rows[c] : 0} * W * lanes_count + k;
          std::uint64_t carry = 0;
          for (std::size_t w = 0; w < W; ++w) {
            const std::uint64_t x = v[w];
            const std::uint64_t u = x & m[w * lanes_count];
            const std::uint64_t sum = x + u;
            const std::uint64_t sum2 = sum + carry;
            carry = static_cast<std::uint64_t>((sum < u) | (sum2 < sum));
            v[w] = sum2 | (x ^ u);
          }
        }
        std::size_t zeros = 0;
        for (const std::uint64_t word : v) zeros += ones(~word);
        lane.answer = settle(zeros, i, n, lane.need, lane.check);
      }
    }
  }
}

// The open texts of `texts`, T at a time, with vectors of VL elements.
template <std::size_t W, std::size_t VL, std::size_t T, class Vector>
[[gnu::always_inline]] inline void run_group_texts(const std::uint64_t* table, GroupText* texts,
                                                   std::size_t count, const std::uint32_t* rows,
                                                   std::size_t row_count) {
  GroupText absent{};
  absent.open = false;
  GroupText* open[texts_in_go + T];
  std::size_t open_count = 0;
  for (std::size_t t = 0; t < count; ++t) {
    if (texts[t].open) open[open_count++] = &texts[t];
  }
  for (std::size_t t = open_count; t < open_count + T; ++t) open[t] = &absent;
  for (std::size_t first = 0; first < open_count; first += T) {
    run_group<W, VL, T, Vector>(table, open + first, rows, row_count);
  }
}

#ifdef TABVANE_BATCH_LANES
template <std::size_t W>
__attribute__((target("avx2"))) void run_group_avx2(const std::uint64_t* table, GroupText* texts,
                                                    std::size_t count, const std::uint32_t* rows,
                                                    std::size_t row_count) {
  using Vector [[gnu::vector_size(32)]] = std::uint64_t;
  run_group_texts<W, 4, 1, Vector>(table, texts, count, rows, row_count);
}

// The group's patterns against the texts on 512-bit vectors: one vector a
// word (an element per pattern) and T texts in step, each at its own
// position, so that their steps overlap. A text whose patterns are all
// settled leaves its place to the next open one. Every few characters, and
// at the end of any text, each text settles its patterns all at once: a
// pattern is settled once the matches so far (the zero bits, k) reach its
// need, or once k and the characters left fall short of it. An empty place
// reads one character again and again, one no pattern has: its elements
// change no more.
template <std::size_t W>
__attribute__((target("avx512f,avx512vpopcntdq"))) void run_group_avx512(const std::uint64_t* table,
                                                                         GroupText* texts,
                                                                         std::size_t count,
                                                                         const std::uint32_t* rows,
                                                                         std::size_t row_count) {
  constexpr std::size_t lanes_count = PatternGroup::lanes;
  constexpr std::size_t T = 4;
  constexpr std::size_t chunk = 16;
  static const char32_t absent = ~char32_t{0};
  struct Place {
    GroupText* text = nullptr;  // none: empty
    std::size_t at = 0;         // characters read
    std::uint64_t need[lanes_count] = {};
    __mmask8 started = 0;  // the patterns that were open when the text came in
    __mmask8 open = 0;
    __mmask8 reached = 0;
  };
  Place places[T];
  __m512i v[T][W];
  const __m512i ones = _mm512_set1_epi64(-1);
  const __m512i one = _mm512_set1_epi64(1);
  const __m512i zero = _mm512_setzero_si512();
  std::size_t next = 0;
  for (;;) {
    bool any = false;
    std::size_t length = chunk;
    const char32_t* chars[T];
    std::size_t stride[T];
    for (std::size_t t = 0; t < T; ++t) {
      Place& place = places[t];
      if (place.text == nullptr) {
        while (next < count && !texts[next].open) ++next;
        if (next < count) {
          place.text = &texts[next++];
          place.at = 0;
          place.started = 0;
          for (std::size_t k = 0; k < lanes_count; ++k) {
            place.need[k] = place.text->lanes[k].need;
            if (place.text->lanes[k].answer < 0) place.started |= static_cast<__mmask8>(1u << k);
          }
          place.open = place.started;
          place.reached = 0;
          for (std::size_t w = 0; w < W; ++w) v[t][w] = ones;
        }
      }
      chars[t] = place.text != nullptr ? place.text->text + place.at : &absent;
      stride[t] = place.text != nullptr ? ~std::size_t{0} : 0;
      if (place.text != nullptr) {
        any = true;
        length = std::min(length, place.text->n - place.at);
      }
    }
    if (!any) return;
    for (std::size_t j = 0; j < length; ++j) {
      const std::uint64_t* m[T];
      for (std::size_t t = 0; t < T; ++t) {
        const char32_t c = chars[t][j & stride[t]];
        m[t] = table + std::size_t{c < row_count ? rows[c] : 0} * W * lanes_count;
      }
      for (std::size_t t = 0; t < T; ++t) {
        // The carry into each word, per element.
        __mmask8 carry = 0;
        for (std::size_t w = 0; w < W; ++w) {
          const __m512i mask = _mm512_loadu_si512(m[t] + w * lanes_count);
          const __m512i x = v[t][w];
          const __m512i u = _mm512_and_si512(x, mask);
          const __m512i sum = _mm512_add_epi64(x, u);
          if (w == 0) {
            if (W > 1) carry = _mm512_cmplt_epu64_mask(sum, u);
            v[t][w] = _mm512_ternarylogic_epi64(sum, x, u, 0xF6);  // sum | (x ^ u)
          } else {
            const __m512i sum2 = _mm512_mask_add_epi64(sum, carry, sum, one);
            if (w + 1 < W) {
              carry =
                  _mm512_cmplt_epu64_mask(sum, u) | _mm512_mask_cmpeq_epi64_mask(carry, sum2, zero);
            }
            v[t][w] = _mm512_ternarylogic_epi64(sum2, x, u, 0xF6);
          }
        }
      }
    }
    for (std::size_t t = 0; t < T; ++t) {
      Place& place = places[t];
      if (place.text == nullptr) continue;
      place.at += length;
      __m512i matches = zero;
      for (std::size_t w = 0; w < W; ++w) {
        matches = _mm512_add_epi64(matches, _mm512_popcnt_epi64(_mm512_xor_si512(v[t][w], ones)));
      }
      const __m512i need = _mm512_loadu_si512(place.need);
      const __m512i left = _mm512_set1_epi64(static_cast<long long>(place.text->n - place.at));
      const __mmask8 reached = _mm512_mask_cmpge_epu64_mask(place.open, matches, need);
      const __mmask8 short_of =
          _mm512_mask_cmplt_epu64_mask(place.open, _mm512_add_epi64(matches, left), need);
      place.reached |= reached;
      place.open &= static_cast<__mmask8>(~(reached | short_of));
      if (place.open != 0) continue;
      for (std::size_t k = 0; k < lanes_count; ++k) {
        if ((place.started >> k & 1) != 0) place.text->lanes[k].answer = place.reached >> k & 1;
      }
      place.text->open = false;
      place.text = nullptr;
    }
  }
}

#endif

template <std::size_t W>
void run_group_on(const std::uint64_t* table, GroupText* texts, std::size_t count,
                  const std::uint32_t* rows, std::size_t row_count) {
#ifdef TABVANE_BATCH_LANES
  const LcsPath path = current_path();
  if (path == LcsPath::avx512) return run_group_avx512<W>(table, texts, count, rows, row_count);
  if (path == LcsPath::avx2) return run_group_avx2<W>(table, texts, count, rows, row_count);
#endif
  run_group_plain<W>(table, texts, count, rows, row_count);
}

}  // namespace

void PatternGroup::lcs_reaches(const std::span<const char32_t>* texts, std::size_t count,
                               const std::size_t* needs, bool* answers) const {
  const std::uint32_t* row_of = row_of_.data();
  const std::size_t row_count = row_of_.size();
  for (std::size_t from = 0; from < count; from += texts_in_go) {
    const std::size_t in_run = std::min(texts_in_go, count - from);
    GroupText run[texts_in_go];
    for (std::size_t t = 0; t < in_run; ++t) {
      GroupText& text = run[t];
      text.text = texts[from + t].data();
      text.n = texts[from + t].size();
      text.open = false;
      for (std::size_t k = 0; k < lanes; ++k) {
        GroupLane& lane = text.lanes[k];
        lane = {0, 0, 0};
        if (k >= count_) continue;
        lane.need = needs[(from + t) * lanes + k];
        if (lane.need == 0) {
          lane.answer = 1;
        } else if (lane.need <= std::min(lengths_[k], text.n)) {
          lane.check = first_check(text.n, lane.need);
          lane.answer = -1;
          text.open = true;
        }
      }
    }
    switch (words_) {
      case 1:
        run_group_on<1>(table_.data(), run, in_run, row_of, row_count);
        break;
      case 2:
        run_group_on<2>(table_.data(), run, in_run, row_of, row_count);
        break;
      case 3:
        run_group_on<3>(table_.data(), run, in_run, row_of, row_count);
        break;
      default:
        run_group_on<4>(table_.data(), run, in_run, row_of, row_count);
        break;
    }
    for (std::size_t t = 0; t < in_run; ++t) {
      for (std::size_t k = 0; k < lanes; ++k)
        answers[(from + t) * lanes + k] = k < count_ && run[t].lanes[k].answer == 1;
    }
  }
}

bool lcs_path_available(LcsPath path) { return path <= widest_path(); }

LcsPath lcs_path() { return current_path(); }

bool set_lcs_path(LcsPath path) {
  if (!lcs_path_available(path)) return false;
  path_in_use().store(path, std::memory_order_relaxed);
  return true;
}

}  // namespace tabvane
