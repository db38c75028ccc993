// Doubles that are short decimals (1234.56, 45000): found, stored as a whole
// number m and a count of decimals k, and written as text without the
// general shortest-digits search.
#pragma once

#include <cstdint>

namespace tabvane::xlsx::write_detail {

inline constexpr unsigned max_decimals = 9;

inline constexpr double powers_of_ten[max_decimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                                           1e5, 1e6, 1e7, 1e8, 1e9};

// m / 10^k: correctly rounded, so the same bits on every machine.
inline double decimal_value(std::int64_t m, unsigned k) {
  return static_cast<double>(m) / powers_of_ten[k];
}

// Whether `d` is bit for bit decimal_value(m, k) for a k up to max_decimals
// and |m| below 2^53; k is the fewest decimals that do.
bool as_decimal(double d, std::int64_t& m, unsigned& k);

// Writes at `out` exactly what std::to_chars(out, end, d) writes (the
// shortest text that reads back as `d`), `d` being decimal_value(m, k);
// returns the end. `out` must have room for 32 characters.
char* put_decimal(char* out, double d, std::int64_t m, unsigned k);

}  // namespace tabvane::xlsx::write_detail
