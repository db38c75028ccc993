// Dates, times and durations as the serial numbers of the 1900 date system.
#include "xlsx/write/serial.h"

#include <cstdio>

namespace tabvane::xlsx {
namespace {

constexpr std::int64_t us_per_day = 86'400'000'000;
constexpr std::int64_t first_day = -25'567;   // 1900-01-01, in days since 1970-01-01
constexpr std::int64_t march_1900 = -25'508;  // 1900-03-01
constexpr std::int64_t last_day = 2'932'896;  // 9999-12-31

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::optional<double> day_serial(std::int64_t days) {
  if (days < first_day || days > last_day) return std::nullopt;
  return static_cast<double>(days >= march_1900 ? days + 25'569 : days + 25'568);
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civil(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
  days += 719'468;
  const std::int64_t era = floor_div(days, 146'097);
  const auto doe = static_cast<unsigned>(days - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

}  // namespace

std::optional<double> serial_number(const CellValue& v) {
  switch (v.kind) {
    case ValueKind::Date:
      return day_serial(v.i);
    case ValueKind::DateTime: {
      const std::int64_t days = floor_div(v.i, us_per_day);
      const auto day = day_serial(days);
      if (!day) return std::nullopt;
      return *day + static_cast<double>(v.i - days * us_per_day) / static_cast<double>(us_per_day);
    }
    case ValueKind::Time:
    case ValueKind::Duration:
      return static_cast<double>(v.i) / static_cast<double>(us_per_day);
    default:
      return std::nullopt;
  }
}

std::string iso_text(const CellValue& v) {
  const std::int64_t days = v.kind == ValueKind::Date ? v.i : floor_div(v.i, us_per_day);
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil(days, y, m, d);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  if (v.kind == ValueKind::DateTime) {
    const std::int64_t us = v.i - days * us_per_day;
    const std::int64_t s = us / 1'000'000;
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "T%02lld:%02lld:%02lld",
                       static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                       static_cast<long long>(s % 60));
    if (us % 1'000'000 != 0) {
      std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%06lld",
                    static_cast<long long>(us % 1'000'000));
    }
  }
  return buf;
}

}  // namespace tabvane::xlsx
