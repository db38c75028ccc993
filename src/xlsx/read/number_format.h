// Number formats: the built-in codes, which formats show dates and times, and
// the conversion of spreadsheet serial numbers to the engine's date kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cell_value.h"

namespace tabvane::xlsx::detail {

// How a number format shows a number.
enum class DateClass : std::uint8_t {
  Number,    // not a date or time
  Date,      // date tokens only
  Time,      // time-of-day tokens only
  DateTime,  // both
  Elapsed,   // [h], [m] or [s]: a duration
};

// The format code of a built-in number format id, or absent for ids without one.
std::optional<std::string_view> builtin_format_code(std::uint32_t id);

// Classifies a format code by the tokens of its first section outside quotes,
// brackets (other than [h], [m], [s]) and escapes.
DateClass classify_format(std::string_view code);

// The value of a number shown through a format of this class: a number stays a
// number; a date-class format turns the serial into a Date, Time, DateTime or
// Duration (rounded to the millisecond). Returns none when the serial is
// outside the dates the engine can show (years 1 to 9999).
std::optional<CellValue> serial_to_value(double serial, DateClass cls, bool date1904);

// Parses an ISO 8601 text of a t="d" cell: a date, a time or a date with time.
// A time may carry a UTC offset ("Z", "+09:00"); the clock time is kept as
// written. Absent for anything else, and for dates no calendar has (2023-02-31).
std::optional<CellValue> parse_iso8601(std::string_view text);

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);

}  // namespace tabvane::xlsx::detail
