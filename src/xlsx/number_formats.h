// Number formats shared by the reader and the writer: the built-in format
// table and the classifier that tells which codes show dates and times.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tabvane::xlsx {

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

// The built-in id whose code is exactly `code`, or absent. Reading that id
// back through builtin_format_code gives `code` again.
std::optional<std::uint32_t> builtin_format_id(std::string_view code);

// Classifies a format code by the tokens of its first section outside quotes,
// brackets (other than [h], [m], [s]) and escapes.
DateClass classify_format(std::string_view code);

}  // namespace tabvane::xlsx
