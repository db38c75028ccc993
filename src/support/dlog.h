// The rotating diagnostic log in the temporary directory (or, where that is
// shared with other users, in the user's cache folder; see dlog.cpp).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tabvane {

// Appends one line "yy/mm/dd HH:MM:SS, LLLL, message" to tabvane.log, where
// LLLL is the caller's source line; rotates to tabvane_old.log past 1000
// lines. Never fails, never throws; one call at a time process-wide.
// `line` defaults to the line of the call: __builtin_LINE() in a default
// argument is evaluated at the call site by GCC and clang alike (clang 14
// cannot parse libstdc++ 12's std::source_location).
void dlog(std::string_view message, std::uint_least32_t line = __builtin_LINE());

// One log line without its line end, for the given local time and source line.
std::string dlog_line(const std::tm& local, std::uint_least32_t line, std::string_view message);

}  // namespace tabvane
