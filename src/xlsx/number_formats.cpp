// The built-in number format table and the date/time classifier.
#include "xlsx/number_formats.h"

#include <array>
#include <utility>

#include "support/ascii.h"

namespace tabvane::xlsx {
namespace {

// The codes that applications give the built-in ids in the en-US locale,
// as they read them from a workbook that names only the id. Ids 37 to 40
// pad the positive section with "_)", and 44 has its four sections.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 36> builtin_codes{{
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0_);(#,##0)"},
    {38, "#,##0_);[Red](#,##0)"},
    {39, "#,##0.00_);(#,##0.00)"},
    {40, "#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
}};

}  // namespace

std::optional<std::string_view> builtin_format_code(std::uint32_t id) {
  for (const auto& [key, code] : builtin_codes) {
    if (key == id) return code;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> builtin_format_id(std::string_view code) {
  for (const auto& [key, known] : builtin_codes) {
    if (known == code) return key;
  }
  return std::nullopt;
}

DateClass classify_format(std::string_view code) {
  bool date = false;
  bool time = false;
  bool elapsed = false;
  // The previous date/time letter, to tell minutes (after h, before s) from months.
  char previous = 0;
  std::size_t pending_m =
      std::string_view::npos;  // an 'm' run whose meaning waits for the next token
  auto settle_m = [&](bool minute) {
    if (pending_m == std::string_view::npos) return;
    (minute ? time : date) = true;
    pending_m = std::string_view::npos;
  };
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == ';') break;  // only the first section decides
    if (c == '"') {
      const auto close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {
      ++i;  // an escaped character, a space as wide as one, or a fill character
      continue;
    }
    if (c == '[') {
      const auto close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string_view inner = code.substr(i + 1, close - i - 1);
      bool all_same = !inner.empty();
      for (char k : inner) all_same = all_same && ascii_lower(k) == ascii_lower(inner[0]);
      if (all_same && (ascii_lower(inner[0]) == 'h' || ascii_lower(inner[0]) == 'm' ||
                       ascii_lower(inner[0]) == 's')) {
        elapsed = true;
        settle_m(true);
        previous = ascii_lower(inner[0]);
      }
      i = close;
      continue;
    }
    const char l = ascii_lower(c);
    if (l == 'a' && (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm" ||
                     code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p")) {
      time = true;
      i += (code.substr(i, 3) == "A/P" || code.substr(i, 3) == "a/p") ? 2 : 4;
      continue;
    }
    if (l != 'y' && l != 'd' && l != 'm' && l != 'h' && l != 's') continue;
    std::size_t run = 1;
    while (i + run < code.size() && ascii_lower(code[i + run]) == l) ++run;
    switch (l) {
      case 'y':
      case 'd':
        settle_m(false);
        date = true;
        break;
      case 'h':
        settle_m(false);
        time = true;
        break;
      case 's':
        settle_m(true);
        time = true;
        break;
      case 'm':
        settle_m(false);
        if (run >= 3) {
          date = true;  // mmm, mmmm, mmmmm: month names
        } else if (previous == 'h') {
          time = true;
        } else {
          pending_m = i;
        }
        break;
    }
    previous = l;
    i += run - 1;
  }
  settle_m(false);
  if (elapsed) return DateClass::Elapsed;
  if (date && time) return DateClass::DateTime;
  if (date) return DateClass::Date;
  if (time) return DateClass::Time;
  return DateClass::Number;
}

}  // namespace tabvane::xlsx
