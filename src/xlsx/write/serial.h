// Dates, times and durations as the serial numbers of the 1900 date system.
#pragma once

#include <cstdint>
#include <optional>

#include "values/cell_value.h"

namespace tabvane::xlsx::write_detail {

// The serial number of a date, time or duration value, or nothing for
// other kinds. Serial 60 is the system's fictitious 1900-02-29, so dates
// from 1900-03-01 on count days since 1899-12-30 and earlier ones one less.
// Dates before 1899-12-31 get negative serials: the inverse of reading a
// negative serial, so such a source value is written back as it was stored.
std::optional<double> serial_number(const CellValue& v);

}  // namespace tabvane::xlsx::write_detail
