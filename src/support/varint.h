// Unsigned numbers as variable-length bytes: 7 bits a byte, low bits first,
// the high bit set on every byte but the last (at most 10 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tabvane {

inline constexpr std::size_t max_varint_bytes = 10;

// Writes `v` at `out`; returns the byte after it.
inline std::uint8_t* put_varint(std::uint8_t* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<std::uint8_t>(v);
  return out;
}

// Reads a number at `p` into `v`; returns the byte after it.
inline const std::uint8_t* get_varint(const std::uint8_t* p, std::uint64_t& v) {
  if (*p < 0x80) {
    v = *p;
    return p + 1;
  }
  v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return p;
  }
}

}  // namespace tabvane
