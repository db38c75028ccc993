// Control characters made visible, so that a text from a workbook cannot
// break a log line apart or steer the terminal it is printed on.
#pragma once

#include <string>
#include <string_view>

namespace tabvane {

// `text` with every control character written out: LF, CR and TAB as "\n",
// "\r" and "\t", the other C0 controls and DEL as "\xHH", the C1 controls and
// the line and paragraph separators U+2028, U+2029 as "\u0085" and the like;
// a byte that is not part of well-formed UTF-8 becomes "\xHH" too. Every
// other character, the backslash included, stays as it is, so the result
// is for reading, not for turning back into the original.
std::string escape_controls(std::string_view text);

}  // namespace tabvane
