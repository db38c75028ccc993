// The program's constants.
#pragma once

#include <string_view>

namespace tabvane {

inline constexpr std::string_view toolname = "tabvane";
inline constexpr std::string_view check1 = "check1";
inline constexpr std::string_view check2 = "check2";
inline constexpr std::string_view check3 = "review";
inline constexpr std::string_view ccolor = "B09EB9";       // change fill, light purple
inline constexpr std::string_view bcolor = "696969";       // summary borders
inline constexpr std::string_view chgmk = "\n \u21D2 \n";  // change mark

// The program's version, the CMake project version.
std::string_view version();

// The home page address, set at build time (CMake cache TABVANE_HOME_URL).
std::string_view home_url();

}  // namespace tabvane
