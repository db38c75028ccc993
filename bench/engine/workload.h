// Deterministic workloads for the engine benchmarks: row-like texts and key
// lists with inserted, deleted and changed rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/utf8.h"

namespace tabvane::bench {

// A row-like text of `n` code points: numbers, dates, words and some Japanese.
inline std::u32string row_text(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  static const std::u32string words[] = {U"Tokyo",  U"Osaka", U"apple", U"order", U"東京都",
                                         U"検査済", U"A-",    U"OK",    U"NG",    U"2024-05-01"};
  std::u32string t;
  while (t.size() < n) {
    switch (rng() % 3) {
      case 0:
        t += words[rng() % 10];
        break;
      default:
        for (int k = static_cast<int>(1 + rng() % 6); k > 0; --k)
          t += U'0' + static_cast<char32_t>(rng() % 10);
    }
  }
  t.resize(n);
  return t;
}

// `t` with about one code point in fifty replaced.
inline std::u32string similar_text(std::u32string t, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (std::size_t k = 0; k < std::max<std::size_t>(1, t.size() / 50); ++k) {
    t[rng() % t.size()] = U'0' + static_cast<char32_t>(rng() % 10);
  }
  return t;
}

// `t` as UTF-8.
inline std::string utf8(const std::u32string& t) {
  std::string out;
  for (const char32_t c : t) tabvane::utf8::append(out, c);
  return out;
}

// A unique key of about 40 characters for row `k`.
inline std::string row_key(std::uint64_t k, std::mt19937_64& rng) {
  std::string key = "R";
  key.append(std::to_string(k));
  key.append(",2024-05-");
  key.append(std::to_string(1 + rng() % 28));
  key.append(",東京都,");
  key.append(std::to_string(rng() % 1000000));
  key.append(",");
  while (key.size() < 44) key += static_cast<char>('a' + rng() % 26);
  return key;
}

// Left keys and right keys: the right side with 1% of rows inserted, 1%
// deleted and 1% changed.
inline std::pair<std::vector<std::string>, std::vector<std::string>> edited_lists(
    std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> left;
  std::vector<std::string> right;
  left.reserve(n);
  right.reserve(n + n / 100);
  std::uint64_t fresh = n;
  for (std::size_t k = 0; k < n; ++k) {
    left.push_back(row_key(k, rng));
    switch (rng() % 100) {
      case 0:  // inserted on the right
        right.push_back(row_key(fresh++, rng));
        right.push_back(left.back());
        break;
      case 1:  // deleted on the right
        break;
      case 2:  // changed
        right.push_back(left.back());
        right.back().append("x");
        break;
      default:
        right.push_back(left.back());
    }
  }
  return {std::move(left), std::move(right)};
}

// Two lists of `n` keys of `length` characters with no key in common. With
// `numeric` the keys share most of their characters (digits and commas).
inline std::pair<std::vector<std::string>, std::vector<std::string>> disjoint_lists(
    std::size_t n, bool numeric, std::uint64_t seed, std::size_t length = 40) {
  std::mt19937_64 rng(seed);
  auto key = [&](char side) {
    std::string k(1, side);
    while (k.size() < length) {
      if (numeric) {
        k += std::to_string(rng() % 100000);
        k += ',';
      } else {
        k += static_cast<char>(rng() % 2 ? 'a' + rng() % 26 : 'A' + rng() % 26);
      }
    }
    return k.substr(0, length);
  };
  std::vector<std::string> left, right;
  for (std::size_t k = 0; k < n; ++k) left.push_back(key('L'));
  for (std::size_t k = 0; k < n; ++k) right.push_back(key('R'));
  return {std::move(left), std::move(right)};
}

// Left and right keys that are all permutations of one text of `length`
// characters (letters and digits, each twice or more): every key shares all
// its characters with every other, so no character count rules a pair out.
inline std::pair<std::vector<std::string>, std::vector<std::string>> permuted_lists(
    std::size_t n, std::uint64_t seed, std::size_t length = 150) {
  static const std::string characters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (std::size_t k = 0; k < length; ++k) text += characters[k % characters.size()];
  std::mt19937_64 rng(seed);
  auto key = [&] {
    std::string k = text;
    std::shuffle(k.begin(), k.end(), rng);
    return k;
  };
  std::vector<std::string> left, right;
  for (std::size_t k = 0; k < n; ++k) left.push_back(key());
  for (std::size_t k = 0; k < n; ++k) right.push_back(key());
  return {std::move(left), std::move(right)};
}

}  // namespace tabvane::bench
