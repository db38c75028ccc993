// The sheet-pair list of the window: Add, Del and the pair lines of dp3.
#pragma once

#include <cstddef>
#include <string>

#include "engine/pairs.h"

namespace tabvane {

// Display widths to which the parts of a pair line are shortened.
inline constexpr int pair_sheet_width = 18;
inline constexpr int pair_column_width = 4;

// The line of pair `number`: "[NN]::left::right::threshold::columns".
std::string pair_line(std::size_t number, const shdataclass& pair);

// Add: appends the pair shown by dp1, dp2, dropdown and entry3.
void on_button_add();

// Del: removes the pair whose line dp3 shows.
void on_button_del();

// Rebuilds the lines of dp3 from shdata and shows the first one.
void dp3up();

}  // namespace tabvane
