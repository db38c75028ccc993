// The one parser of the numbers a workbook's XML holds: cell values and
// numeric attributes alike, strict about form and range.
#include "xlsx/read/number_text.h"

#include <charconv>

namespace tabvane::xlsx::read_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` (sign removed) is digits with an optional '.' and exponent;
// `magnitude` receives the decimal exponent of its leading non-zero digit
// (saturating), used to tell an underflow from an overflow.
bool decimal_form(std::string_view text, std::int64_t& magnitude) {
  std::size_t pos = 0;
  std::int64_t int_digits = 0;
  std::int64_t first_nonzero = -1;  // position among all mantissa digits
  std::int64_t seen = 0;
  bool any = false;
  while (pos < text.size() && is_digit(text[pos])) {
    if (first_nonzero < 0 && text[pos] != '0') first_nonzero = seen;
    ++seen, ++int_digits, ++pos;
    any = true;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) {
      if (first_nonzero < 0 && text[pos] != '0') first_nonzero = seen;
      ++seen, ++pos;
      any = true;
    }
  }
  if (!any) return false;
  std::int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos == text.size() || !is_digit(text[pos])) return false;
    while (pos < text.size() && is_digit(text[pos])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (negative) exponent = -exponent;
  }
  if (pos != text.size()) return false;
  magnitude = first_nonzero < 0 ? 0 : int_digits - 1 - first_nonzero + exponent;
  return true;
}

}  // namespace

std::string_view trim_xml_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  text = trim_xml_space(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (digits.empty() || !is_digit(digits.front())) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

ParsedNumber parse_number(std::string_view text) {
  text = trim_xml_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t magnitude = 0;
  if (!decimal_form(text, magnitude)) return {};
  double v = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Below the smallest denormal the nearest double is zero; above the
    // largest double there is none.
    if (magnitude >= 0) return {ParsedNumber::Status::TooLarge, 0.0};
    v = 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return {};
  }
  return {ParsedNumber::Status::Number, negative ? -v : v};
}

std::optional<double> parse_finite(std::string_view text) {
  const ParsedNumber n = parse_number(text);
  if (n.status != ParsedNumber::Status::Number) return std::nullopt;
  return n.value;
}

}  // namespace tabvane::xlsx::read_detail
