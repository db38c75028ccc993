// Test-only access to the diagnostic log's process-wide state.
#pragma once

#include <cstdint>

namespace tabvane::dlog_testing {

// Forgets the set-up, so that the next dlog call sets the log up afresh
// (reading the temporary directory and counting the current file again).
void reset();

// The current line count (-1 before the set-up).
std::int64_t line_count();

}  // namespace tabvane::dlog_testing
