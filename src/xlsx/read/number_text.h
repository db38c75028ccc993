// The one parser of the numbers a workbook's XML holds: cell values and
// numeric attributes alike, strict about form and range.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabvane::xlsx::read_detail {

// The text without XML white space (space, tab, CR, LF) at either end.
std::string_view trim_xml_space(std::string_view text);

// A decimal integer: an optional sign and digits, white space around allowed.
// Absent for anything else, and for values beyond 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text);

// A decimal number: an optional sign, digits with an optional '.', an optional
// exponent; white space around allowed. No INF, NaN or hexadecimal forms.
struct ParsedNumber {
  enum class Status : std::uint8_t {
    Number,     // `value` holds it; a magnitude below the smallest double reads as 0
    NotNumber,  // not of that form
    TooLarge,   // well formed, but beyond the largest double
  };
  Status status = Status::NotNumber;
  double value = 0.0;
};
ParsedNumber parse_number(std::string_view text);

// parse_number's value when it is a number, else absent.
std::optional<double> parse_finite(std::string_view text);

}  // namespace tabvane::xlsx::read_detail
