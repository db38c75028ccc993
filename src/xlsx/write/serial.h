// Dates, times and durations as the serial numbers of the 1900 date system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/cell_value.h"

namespace tabvane::xlsx {

// The serial number of a date, time or duration value, or nothing when the
// 1900 date system cannot show it (a date before 1900-01-01 or after
// 9999-12-31). Serial 60 is the system's fictitious 1900-02-29, so dates
// from 1900-03-01 on count days since 1899-12-30 and earlier ones one less.
std::optional<double> serial_number(const CellValue& v);

// ISO 8601 text of a date or date-time value ("1899-12-31", "1850-01-01T12:00:00").
std::string iso_text(const CellValue& v);

}  // namespace tabvane::xlsx
