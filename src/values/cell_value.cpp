// Cell texts of values and the equality of source values.
#include "values/cell_value.h"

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
// scientific with a signed exponent of at least two digits.
void append_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  // sci is "[-]d[.ddd]e(+|-)XX".
  const bool negative = sci.front() == '-';
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (const char ch : sci.substr(negative ? 1 : 0, epos - (negative ? 1 : 0))) {
    if (ch != '.') digits += ch;
  }
  const int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  if (negative) out += '-';
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;  // digits before the point
      if (whole >= digits.size()) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, whole);
        out += '.';
        out.append(digits, whole);
      }
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  char ebuf[16];
  const int n = std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exponent < 0 ? '-' : '+',
                              exponent < 0 ? -exponent : exponent);
  out.append(ebuf, static_cast<std::size_t>(n));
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
