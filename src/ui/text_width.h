// Display widths of texts (East Asian Width) and the shortening of pair-line parts.
#pragma once

#include <string>
#include <string_view>

namespace tabvane {

// The text that stands for the cut-out middle of a shortened name (display width 8).
inline constexpr std::string_view shrink_ellipsis = " ..\u7565.. ";
inline constexpr int shrink_head_width = 10;

// Display width of one character: 2 for East Asian Width F, W and A, else 1.
int char_width(char32_t c);

// Display width of a UTF-8 text: the sum of its characters' widths.
int str_width(std::string_view s);

// The longest start of `s` whose display width is at most `max_width`.
std::string trim_to_width(std::string_view s, int max_width);

// `p` itself when it is at most `slen` wide, else its head, the ellipsis text
// and a tail from its end, or a plain cut when no tail fits.
std::string shrink_text(std::string_view p, int slen);

}  // namespace tabvane
