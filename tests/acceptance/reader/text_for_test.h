// The cell text of a value, for the reader's acceptance dump until the
// engine's cell_text is linked in.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "engine/cell_value.h"

namespace tabvane::test {

// Turns days since 1970-01-01 into a Gregorian date by counting in 400-year eras of 146097 days,
// with years that start in March so that the leap day comes last. For 19844: z = 739312, era 5,
// doe 8827, yoe 24, doy 61, mp 2, which gives 2024-05-01.
inline void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so a negative z is shifted first to round down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February end the March-based year, so they belong to the next calendar year.
  y += m <= 2 ? 1 : 0;
}

// Needs us >= 0; text_of passes the rest after whole days rounded down. 32'587'500'000 with
// padding gives 09:03:07.500000.
inline std::string clock_text(std::int64_t us, bool pad_hours) {
  char buf[64];
  const std::int64_t s = us / 1'000'000;
  const std::int64_t frac = us % 1'000'000;
  std::snprintf(buf, sizeof buf, pad_hours ? "%02lld:%02lld:%02lld" : "%lld:%02lld:%02lld",
                static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  std::string out = buf;
  if (frac != 0) {
    std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac));
    out += buf;
  }
  return out;
}

// Takes the shortest round-trip digits and lays them out as Python's repr does. v must be finite,
// since the exponent is parsed from the text.
inline std::string double_text(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, end);  // d.ddde+XX
  const auto e = sci.find('e');
  std::string digits = sci.substr(0, e);
  const int exp = std::stoi(sci.substr(e + 1));
  std::string sign;
  if (digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  std::string out = sign;
  // Fixed notation for exponents -4 to 15: 0.00012 is digits 12 with exponent -4, so three zeros
  // follow "0."; 1500 is digits 15 padded to 1500.0; 1234.5 is split after four digits.
  if (exp >= -4 && exp <= 15) {
    if (exp < 0) {
      out.append("0.").append(static_cast<std::size_t>(-exp - 1), '0').append(digits);
    } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
      out.append(digits).append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0').append(".0");
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exp) + 1).append(".").append(digits, static_cast<std::size_t>(exp) + 1);
    }
    return out;
  }
  out.append(digits, 0, 1);
  if (digits.size() > 1) out.append(".").append(digits, 1);
  std::snprintf(buf, sizeof buf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  return out.append(buf);
}

inline std::string text_of(const CellValue& v) {
  char buf[64];
  switch (v.kind) {
    case ValueKind::None: return {};
    case ValueKind::Text: return std::string(v.text);
    case ValueKind::Integer: return std::to_string(v.i);
    case ValueKind::Double: return double_text(v.d);
    case ValueKind::Bool: return v.i ? "True" : "False";
    case ValueKind::Date:
    case ValueKind::DateTime: {
      const std::int64_t day_us = 86'400'000'000;
      // Rounds down to whole days, so the clock part stays within 0 to 24 hours: -1 microsecond is
      // day -1, 1969-12-31 23:59:59.999999.
      std::int64_t days = v.kind == ValueKind::Date ? v.i : (v.i >= 0 ? v.i / day_us : -((-v.i + day_us - 1) / day_us));
      std::int64_t y;
      unsigned m, d;
      civil_from_days(days, y, m, d);
      std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
      if (v.kind == ValueKind::Date) return buf;
      return std::string(buf) + " " + clock_text(v.i - days * day_us, true);
    }
    case ValueKind::Time: return clock_text(v.i, true);
    case ValueKind::Duration: {
      const std::int64_t day_us = 86'400'000'000;
      // Rounded down as for DateTime: minus one hour prints as "-1 day, 23:00:00".
      std::int64_t days = v.i >= 0 ? v.i / day_us : -((-v.i + day_us - 1) / day_us);
      std::string clock = clock_text(v.i - days * day_us, false);
      if (days == 0) return clock;
      return std::to_string(days) + (days == 1 || days == -1 ? " day, " : " days, ") + clock;
    }
  }
  return {};
}

}  // namespace tabvane::test
