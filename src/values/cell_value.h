// A cell value as the comparison sees it: no value, or one value of a kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tabvane {

// The kinds of value a cell can hold. Dates and times carry microseconds.
enum class ValueKind : std::uint8_t {
  None,      // the cell has no value (an empty text is a Text)
  Text,      // text: UTF-8 in `text`
  Integer,   // whole number in `i`
  Double,    // fractional number in `d`
  Bool,      // truth value in `i` (0 or 1)
  DateTime,  // `i`: microseconds since 1970-01-01 00:00:00 (proleptic Gregorian, no zone)
  Date,      // `i`: days since 1970-01-01
  Time,      // `i`: microseconds since midnight, 0 <= i < 86'400'000'000
  Duration,  // `i`: signed microseconds
};

// A non-owning view of one cell's value. `text` points into storage owned by
// whoever produced the value (a loaded sheet, a caller's string) and is valid
// as long as that storage is.
struct CellValue {
  ValueKind kind = ValueKind::None;
  std::int64_t i = 0;
  double d = 0.0;
  std::string_view text;

  static CellValue none() { return {}; }
  static CellValue of_text(std::string_view s) { return {ValueKind::Text, 0, 0.0, s}; }
  static CellValue of_int(std::int64_t v) { return {ValueKind::Integer, v, 0.0, {}}; }
  static CellValue of_double(double v) { return {ValueKind::Double, 0, v, {}}; }
  static CellValue of_bool(bool v) { return {ValueKind::Bool, v ? 1 : 0, 0.0, {}}; }
  static CellValue of_datetime(std::int64_t us) { return {ValueKind::DateTime, us, 0.0, {}}; }
  static CellValue of_date(std::int64_t days) { return {ValueKind::Date, days, 0.0, {}}; }
  static CellValue of_time(std::int64_t us) { return {ValueKind::Time, us, 0.0, {}}; }
  static CellValue of_duration(std::int64_t us) { return {ValueKind::Duration, us, 0.0, {}}; }

  bool empty() const { return kind == ValueKind::None; }
};

// The cell text of a value (the text form used in row keys, joined texts and
// change marks). A cell without value gives the empty text.
std::string cell_text(const CellValue& v);

// Appends the cell text of `v` to `out` (no allocation when `out` has room).
void append_cell_text(std::string& out, const CellValue& v);

// Whether two source values are equal for the merged view: both empty; both
// numbers of the same value (a truth value counts as 1 or 0); the same text;
// the same date or time kind with the same value.
bool values_equal(const CellValue& a, const CellValue& b);

}  // namespace tabvane
