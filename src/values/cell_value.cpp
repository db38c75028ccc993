// Cell texts of values and the equality of source values.
#include "values/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "support/civil_date.h"

namespace tabvane {
namespace {

constexpr std::int64_t us_per_second = 1'000'000;
constexpr std::int64_t us_per_day = 86'400 * us_per_second;

void append_printf_date(std::string& out, std::int64_t days) {
  const CivilDate c = civil_from_days(days);
  if (c.year >= 0 && c.year <= 9999) {
    // The common case written digit by digit: this runs for every date cell
    // of every key and joined text.
    const auto y = static_cast<int>(c.year);
    const char text[10] = {static_cast<char>('0' + y / 1000),
                           static_cast<char>('0' + y / 100 % 10),
                           static_cast<char>('0' + y / 10 % 10),
                           static_cast<char>('0' + y % 10),
                           '-',
                           static_cast<char>('0' + c.month / 10),
                           static_cast<char>('0' + c.month % 10),
                           '-',
                           static_cast<char>('0' + c.day / 10),
                           static_cast<char>('0' + c.day % 10)};
    out.append(text, sizeof text);
    return;
  }
  char buf[48];
  const int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year),
                              c.month, c.day);
  out.append(buf, static_cast<std::size_t>(n));
}

// "H:MM:SS" (hours padded to `hour_width`) with ".ffffff" when the
// microseconds are not zero; `us` is within one day.
void append_clock(std::string& out, std::int64_t us, int hour_width) {
  const std::int64_t seconds = us / us_per_second;
  const std::int64_t micros = us % us_per_second;
  char buf[48];
  int n = std::snprintf(
      buf, sizeof buf, "%0*lld:%02lld:%02lld", hour_width, static_cast<long long>(seconds / 3600),
      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  out.append(buf, static_cast<std::size_t>(n));
  if (micros != 0) {
    n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(micros));
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The shortest digits that read back as `d`: plain notation for decimal
// exponents -4 ... 15 (always with a point and a digit after it), else
// scientific with a signed exponent of at least two digits. Made in a buffer
// and appended once: this runs for every number cell of every key and joined text.
void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char sci[40];
  const char* const sci_end =
      std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  // sci is "[-]d[.ddd]e(+|-)XX[X]": at most 17 digits and a three-digit exponent.
  const char* p = sci;
  const bool negative = *p == '-';
  if (negative) ++p;
  char digits[20];
  std::size_t n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  const bool exponent_negative = p[1] == '-';
  int exponent = 0;
  for (const char* e = p + 2; e < sci_end; ++e) exponent = exponent * 10 + (*e - '0');
  if (exponent_negative) exponent = -exponent;

  char text[48];
  char* t = text;
  if (negative) *t++ = '-';
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      *t++ = '0';
      *t++ = '.';
      for (int k = -1; k > exponent; --k) *t++ = '0';
      t = std::copy(digits, digits + n, t);
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;  // digits before the point
      if (whole >= n) {
        t = std::copy(digits, digits + n, t);
        t = std::fill_n(t, whole - n, '0');
        *t++ = '.';
        *t++ = '0';
      } else {
        t = std::copy(digits, digits + whole, t);
        *t++ = '.';
        t = std::copy(digits + whole, digits + n, t);
      }
    }
  } else {
    *t++ = digits[0];
    if (n > 1) {
      *t++ = '.';
      t = std::copy(digits + 1, digits + n, t);
    }
    *t++ = 'e';
    *t++ = exponent_negative ? '-' : '+';
    const int magnitude = exponent_negative ? -exponent : exponent;
    if (magnitude < 10) *t++ = '0';
    t = std::to_chars(t, text + sizeof text, magnitude).ptr;
  }
  out.append(text, t);
}

// "[D day(s), ]H:MM:SS[.ffffff]" with whole days rounded down.
void append_duration(std::string& out, std::int64_t us) {
  const std::int64_t days = floor_div(us, us_per_day);
  const std::int64_t rest = us - days * us_per_day;
  if (days != 0) {
    append_int(out, days);
    out += (days == 1 || days == -1) ? " day, " : " days, ";
  }
  append_clock(out, rest, 1);
}

bool is_number(ValueKind k) {
  return k == ValueKind::Integer || k == ValueKind::Double || k == ValueKind::Bool;
}

// Whether whole number `i` and double `d` are the same number, exactly.
bool int_equals_double(std::int64_t i, double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return false;
  // 2^63 is exact as a double; every integral double in [-2^63, 2^63) fits.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return static_cast<std::int64_t>(d) == i;
}

}  // namespace

void append_cell_text(std::string& out, const CellValue& v) {
  switch (v.kind) {
    case ValueKind::None:
      return;
    case ValueKind::Text:
      out += v.text;
      return;
    case ValueKind::Integer:
      append_int(out, v.i);
      return;
    case ValueKind::Double:
      append_double(out, v.d);
      return;
    case ValueKind::Bool:
      out += v.i != 0 ? "True" : "False";
      return;
    case ValueKind::DateTime: {
      const std::int64_t days = floor_div(v.i, us_per_day);
      append_printf_date(out, days);
      out += ' ';
      append_clock(out, v.i - days * us_per_day, 2);
      return;
    }
    case ValueKind::Date:
      append_printf_date(out, v.i);
      return;
    case ValueKind::Time:
      append_clock(out, v.i, 2);
      return;
    case ValueKind::Duration:
      append_duration(out, v.i);
      return;
  }
}

std::string cell_text(const CellValue& v) {
  std::string out;
  append_cell_text(out, v);
  return out;
}

bool values_equal(const CellValue& a, const CellValue& b) {
  if (a.kind == ValueKind::None || b.kind == ValueKind::None) return a.kind == b.kind;
  if (is_number(a.kind) && is_number(b.kind)) {
    const bool ad = a.kind == ValueKind::Double;
    const bool bd = b.kind == ValueKind::Double;
    if (ad && bd) return a.d == b.d;
    if (ad) return int_equals_double(b.i, a.d);
    if (bd) return int_equals_double(a.i, b.d);
    return a.i == b.i;
  }
  if (a.kind != b.kind) return false;
  if (a.kind == ValueKind::Text) return a.text == b.text;
  return a.i == b.i;
}

}  // namespace tabvane
