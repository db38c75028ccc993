// The rotating diagnostic log in the system's temporary directory.
#pragma once

#include <source_location>
#include <string_view>

namespace tabvane {

// Appends one line "yy/mm/dd HH:MM:SS, LLLL, message" to tabvane.log, where
// LLLL is the caller's source line; rotates to tabvane_old.log past 1000
// lines. Never fails, never throws; one call at a time process-wide.
void dlog(std::string_view message,
          std::source_location where = std::source_location::current());

}  // namespace tabvane
