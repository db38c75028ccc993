// The conversion of spreadsheet serial numbers to the engine's date kinds and
// of ISO 8601 cell texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "values/cell_value.h"
#include "xlsx/number_formats.h"

namespace tabvane::xlsx::read_detail {

// The built-in table and the classifier are shared with the writer.
using xlsx::builtin_format_code;
using xlsx::classify_format;
using xlsx::DateClass;

// The value of a number shown through a format of this class: a number stays a
// number; a date-class format turns the serial into a Date, Time, DateTime or
// Duration (rounded to the millisecond). Returns none when the serial is
// outside the dates the engine can show (years 1 to 9999).
std::optional<CellValue> serial_to_value(double serial, DateClass cls, bool date1904);

// Parses an ISO 8601 text of a t="d" cell: a date, a time or a date with time.
// A time may carry a UTC offset ("Z", "+09:00"); the clock time is kept as
// written, rounded to the millisecond as serial_to_value rounds (a time
// alone that rounds up to midnight reads, as there, as serial 1: 1900-01-01
// or, in the 1904 date system, 1904-01-02 at 00:00). Absent for anything
// else, for dates no calendar has (2023-02-31) and past the year 9999.
std::optional<CellValue> parse_iso8601(std::string_view text, bool date1904 = false);

}  // namespace tabvane::xlsx::read_detail
