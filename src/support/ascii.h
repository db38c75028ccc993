// ASCII case folding, for names the formats compare without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace tabvane {

// `c` with A to Z turned to a to z; every other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `s` with A to Z turned to a to z.
inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace tabvane
