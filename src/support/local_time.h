// The local time of day, on every system.
#pragma once

#include <ctime>

namespace tabvane {

// The local time now; a zeroed time if the platform cannot tell.
std::tm local_now();

}  // namespace tabvane
