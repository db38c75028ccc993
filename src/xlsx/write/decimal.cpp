// Short decimals: found in doubles and written as text.
#include "xlsx/write/decimal.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tabvane::xlsx::write_detail {
namespace {

// Below 10^15 a whole number has at most 15 digits: every decimal of at most
// 15 significant digits reads back as a double of its own, so the shortest
// text of decimal_value(m, k) is m's own digits.
constexpr std::int64_t max_exact = 1'000'000'000'000'000;

}  // namespace

bool as_decimal(double d, std::int64_t& m, unsigned& k) {
  constexpr double limit = 9007199254740992.0;  // 2^53
  for (k = 0; k <= max_decimals; ++k) {
    const double scaled = d * powers_of_ten[k];
    if (!(scaled > -limit && scaled < limit)) return false;  // NaN too
    // std::llround, without the library call and its branches: the cut
    // towards zero and the part it cut are exact below 2^53.
    const auto whole = static_cast<std::int64_t>(scaled);
    const double cut = scaled - static_cast<double>(whole);
    m = whole + static_cast<std::int64_t>(cut >= 0.5) - static_cast<std::int64_t>(cut <= -0.5);
    // When d is m / 10^k rounded, d * 10^k is m within two units in its last
    // place (10^k is exact): farther off, the division need not be tried.
    if (std::fabs(scaled - static_cast<double>(m)) > std::fabs(scaled) * 0x1p-50) continue;
    const double back = decimal_value(m, k);
    if (std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(d)) return true;
  }
  return false;
}

// std::to_chars without a format writes the shortest digits in fixed or in
// scientific notation, whichever is shorter, fixed on a tie. With s
// significant digits, scientific takes s digits, a point when s > 1, "e",
// a sign and two exponent digits (the exponents here are below 15).
char* put_decimal(char* out, double d, std::int64_t m, unsigned k) {
  const std::uint64_t a = m < 0 ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  // Zero has a sign to keep; k decimals are the fewest when m does not end in 0.
  const bool plain = a != 0 && a < static_cast<std::uint64_t>(max_exact) && k <= max_decimals &&
                     (k == 0 || a % 10 != 0);
  if (!plain) return std::to_chars(out, out + 32, d).ptr;
  char text[20];
  const auto digits = static_cast<unsigned>(std::to_chars(text, text + sizeof text, a).ptr - text);
  unsigned s = digits;  // significant digits
  if (k == 0) {
    while (text[s - 1] == '0') --s;
  }
  const unsigned scientific = s + (s > 1 ? 1u : 0u) + 4;
  // Fixed: the digits; with an integer part and decimals a point more; below
  // 1, "0." and k decimals.
  const unsigned fixed = k == 0 ? digits : digits > k ? digits + 1 : 2 + k;
  if (fixed > scientific) return std::to_chars(out, out + 32, d).ptr;
  if (m < 0) *out++ = '-';
  if (k == 0) {
    std::memcpy(out, text, digits);
    return out + digits;
  }
  if (digits > k) {
    std::memcpy(out, text, digits - k);
    out += digits - k;
    *out++ = '.';
    std::memcpy(out, text + (digits - k), k);
    return out + k;
  }
  *out++ = '0';
  *out++ = '.';
  std::memset(out, '0', k - digits);
  out += k - digits;
  std::memcpy(out, text, digits);
  return out + digits;
}

}  // namespace tabvane::xlsx::write_detail
