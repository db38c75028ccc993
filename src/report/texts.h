// Small text conversions shared by the detail sheets, the summary sheet and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/path_text.h"

namespace tabvane {

// `path` with every "/" replaced by the system's path separator.
std::string native_separators(std::string_view path);

// The shortest decimal text of `value` that reads back the same, with at
// least one digit after the point (1.0, 0.1, 0.85).
std::string shortest_decimal(double value);

// A ratio as a text with two decimals, rounded half to even on the exact value.
std::string two_decimals(double value);

// The threshold text of a pair ("0.85") as the nearest double; throws
// std::invalid_argument when it is no number.
double threshold_value(std::string_view text);

// "sh" and the pair number in two digits.
std::string detail_sheet_title(std::size_t pair_number);

// The local date and time now, in a strftime pattern.
std::string local_time_text(const char* pattern);

// "H:MM:S.SS" text of a duration in seconds.
std::string format_time(double seconds);

}  // namespace tabvane
