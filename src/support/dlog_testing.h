// Test-only access to the diagnostic log's process-wide state.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tabvane::dlog_testing {

// Forgets the set-up, so that the next dlog call sets the log up afresh
// (reading the temporary directory and counting the current file again).
void reset();

// The current line count (-1 before the set-up).
std::int64_t line_count();

// One log line without its line end, for the given local time and source line.
std::string format_line(const std::tm& local, std::uint_least32_t line, std::string_view message);

}  // namespace tabvane::dlog_testing
