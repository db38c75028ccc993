// Dates, times and durations as the serial numbers of the 1900 date system.
#include "xlsx/write/serial.h"

#include "support/civil_date.h"

namespace tabvane::xlsx::write_detail {
namespace {

constexpr std::int64_t us_per_day = 86'400'000'000;
constexpr std::int64_t day_zero = -25'568;    // 1899-12-31, in days since 1970-01-01: serial 0
constexpr std::int64_t march_1900 = -25'508;  // 1900-03-01

// The serial of a day: serials 0 to 59 count from 1899-12-31; from
// 1900-03-01 on they count one more, past the fictitious 1900-02-29. Days
// before 1899-12-31 get the negative serials that read back as them (a
// serial below 0 counts from 1899-12-30: -1 is 1899-12-29), so a source's
// stored serial is written again and shows what it showed there.
double day_serial(std::int64_t days) {
  if (days >= march_1900) return static_cast<double>(days - day_zero + 1);
  if (days >= day_zero) return static_cast<double>(days - day_zero);
  return static_cast<double>(days - day_zero + 1);
}

}  // namespace

std::optional<double> serial_number(const CellValue& v) {
  switch (v.kind) {
    case ValueKind::Date:
      return day_serial(v.i);
    case ValueKind::DateTime: {
      const std::int64_t days = floor_div(v.i, us_per_day);
      return day_serial(days) +
             static_cast<double>(v.i - days * us_per_day) / static_cast<double>(us_per_day);
    }
    case ValueKind::Time:
    case ValueKind::Duration:
      return static_cast<double>(v.i) / static_cast<double>(us_per_day);
    default:
      return std::nullopt;
  }
}

}  // namespace tabvane::xlsx::write_detail
