// A fast hash of texts for the program's own hash tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tabvane {

// 64 bits in which every byte of `s` moves every bit. Two lanes of 8 bytes
// each take a text 16 bytes at a time, then its last 1 to 16 bytes (loads
// that may overlap) and its length are folded in. Only for tables held in
// memory: the value may differ between machines (byte order).
inline std::uint64_t text_hash(std::string_view s) {
  constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15u;
  constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4Fu;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  auto load8 = [](const unsigned char* q) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    return w;
  };
  auto load4 = [](const unsigned char* q) {
    std::uint32_t w;
    std::memcpy(&w, q, 4);
    return std::uint64_t{w};
  };
  std::uint64_t a = n * k2;
  std::uint64_t b = k1;
  // A step multiplies, which carries a change upwards only, then folds the
  // high half down: a change in the word's top bit is more than one bit of
  // the lane that the tail could undo.
  for (; n > 16; p += 16, n -= 16) {
    a = (a ^ load8(p)) * k1;
    a ^= a >> 29;
    b = (b ^ load8(p + 8)) * k2;
    b ^= b >> 31;
  }
  if (n >= 8) {
    a ^= load8(p);
    b ^= load8(p + n - 8);
  } else if (n >= 4) {
    a ^= load4(p);
    b ^= load4(p + n - 4) << 32;
  } else if (n > 0) {
    a ^= std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16;
  }
  // The finaliser of MurmurHash3: each input bit reaches every output bit.
  auto mix = [](std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDu;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53u;
    h ^= h >> 33;
    return h;
  };
  // One lane mixed whole before the other joins it: a change in either
  // reaches every bit of the result.
  return mix(mix(a) ^ b);
}

}  // namespace tabvane
