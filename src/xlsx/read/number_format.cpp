// The conversion of spreadsheet serial numbers to the engine's date kinds and
// of ISO 8601 cell texts.
#include "xlsx/read/number_format.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "support/civil_date.h"

namespace tabvane::xlsx::read_detail {
namespace {

constexpr std::int64_t us_per_ms = 1000;
constexpr std::int64_t ms_per_day = 86'400'000;

}  // namespace

std::optional<CellValue> serial_to_value(double serial, DateClass cls, bool date1904) {
  if (cls == DateClass::Number) return CellValue::of_double(serial);
  if (!std::isfinite(serial)) return std::nullopt;
  // Years 1 to 9999, with room for the epoch offset.
  if (std::fabs(serial) > 3'000'000.0) return std::nullopt;
  if (cls == DateClass::Elapsed) {
    const auto ms =
        static_cast<std::int64_t>(std::nearbyint(serial * static_cast<double>(ms_per_day)));
    return CellValue::of_duration(ms * us_per_ms);
  }
  const double day = std::floor(serial);
  auto ms =
      static_cast<std::int64_t>(std::nearbyint((serial - day) * static_cast<double>(ms_per_day)));
  if (cls == DateClass::Time && serial >= 0.0 && serial < 1.0 && ms < ms_per_day) {
    return CellValue::of_time(ms * us_per_ms);
  }
  // Serial 1 is 1900-01-01; the 1900 system counts a 1900-02-29 that never
  // was, so serials before it are one day later than their offset from
  // 1899-12-30 says (the fictitious day itself reads as 1900-02-28).
  auto days = static_cast<std::int64_t>(day);
  if (date1904) {
    days += days_from_civil(1904, 1, 1);
  } else {
    days += days_from_civil(1899, 12, 30);
    if (serial > 0.0 && serial < 60.0) days += 1;
  }
  const std::int64_t min_days = days_from_civil(1, 1, 1);
  const std::int64_t max_days = days_from_civil(9999, 12, 31);
  if (days < min_days || days > max_days || (days == max_days && ms >= ms_per_day))
    return std::nullopt;
  if (cls == DateClass::Date && ms == 0) return CellValue::of_date(days);
  return CellValue::of_datetime((days * ms_per_day + ms) * us_per_ms);
}

namespace {

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = s[pos + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Parses HH:MM[:SS[.fff]] at `pos` into microseconds since midnight,
// rounded to the millisecond as serial times are (so that the text of a
// time that a Strict workbook writes, "10:59:59.9999999999984025" for the
// double 11/24, reads as the serial does, 11:00:00); `pos` ends after it.
// Half a millisecond rounds up. 24:00:00 (with no fraction) is the end of
// the day, and so is what rounds up to it (23:59:59.9995 and later).
bool parse_time(std::string_view s, std::size_t& pos, std::int64_t& us) {
  int h = 0, m = 0, sec = 0;
  if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
      !digits(s, pos + 3, 2, m))
    return false;
  pos += 5;
  std::int64_t ms = 0;    // the first three digits of the fraction
  bool round_up = false;  // the rest is half a millisecond or more
  bool fraction = false;  // some digit of the fraction is not zero
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, sec)) return false;
    pos += 3;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      ++pos;
      const std::size_t start = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        const int digit = s[pos] - '0';
        const std::size_t place = pos - start;
        if (place < 3) ms = ms * 10 + digit;
        if (place == 3) round_up = digit >= 5;
        fraction = fraction || digit != 0;
        ++pos;
      }
      if (pos == start) return false;
      for (std::size_t place = pos - start; place < 3; ++place) ms *= 10;
    }
  }
  if (h > 24 || m > 59 || sec > 60) return false;
  const std::int64_t whole_us = ((static_cast<std::int64_t>(h) * 60 + m) * 60 + sec) * 1'000'000;
  if (whole_us > 86'400'000'000 || (whole_us == 86'400'000'000 && (h != 24 || fraction)))
    return false;
  us = whole_us + (ms + (round_up ? 1 : 0)) * us_per_ms;
  return true;
}

}  // namespace

namespace {

bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : days[static_cast<std::size_t>(m - 1)];
}

// Skips a UTC offset at `pos` ("Z", "+hh:mm", "+hhmm", "+hh" or the same with
// '-'); false when something else is there.
bool skip_offset(std::string_view s, std::size_t& pos) {
  if (pos == s.size()) return true;
  if (s[pos] == 'Z') {
    ++pos;
    return true;
  }
  if (s[pos] != '+' && s[pos] != '-') return false;
  int h = 0, m = 0;
  if (!digits(s, pos + 1, 2, h) || h > 23) return false;
  pos += 3;
  if (pos < s.size() && s[pos] == ':') ++pos;
  if (pos == s.size()) return s[pos - 1] != ':';
  if (!digits(s, pos, 2, m) || m > 59) return false;
  pos += 2;
  return true;
}

}  // namespace

std::optional<CellValue> parse_iso8601(std::string_view s, bool date1904) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0;
  const bool has_date = s.size() >= 10 && digits(s, 0, 4, y) && s[4] == '-' &&
                        digits(s, 5, 2, mo) && s[7] == '-' && digits(s, 8, 2, d);
  std::int64_t days = 0;
  if (has_date) {
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) return std::nullopt;
    days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    pos = 10;
    if (pos == s.size()) return CellValue::of_date(days);
    if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
    ++pos;
  } else if (!s.empty() && s[0] == 'T') {
    pos = 1;  // a time of day may be written with its designator
  }
  const std::size_t time_start = pos;
  std::int64_t us = 0;
  if (!parse_time(s, pos, us)) return std::nullopt;
  // The clock time is kept as written: a UTC offset or "Z" does not move it
  // (a cell shows the time its writer stored, not the reader's local time).
  if (!skip_offset(s, pos) || pos != s.size()) return std::nullopt;
  constexpr std::int64_t us_per_day = ms_per_day * us_per_ms;
  if (!has_date) {
    if (us < us_per_day) return CellValue::of_time(us);
    // "24:00" alone names no time of day; a time that rounds up to the end
    // of the day reads as its serial does, which rounds up to serial 1.
    if (s[time_start] == '2' && s[time_start + 1] == '4') return std::nullopt;
    return serial_to_value(1.0, DateClass::DateTime, date1904);
  }
  const std::int64_t at = days * us_per_day + us;
  if (at >= days_from_civil(10000, 1, 1) * us_per_day) return std::nullopt;  // past year 9999
  return CellValue::of_datetime(at);
}

}  // namespace tabvane::xlsx::read_detail
