// Building small .xlsx packages in memory around fuzzed XML parts, so that
// mutations reach the XML parsers instead of dying on zip checksums.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabvane::fuzz {

// The parts of a one-workbook package; an empty styles or shared strings part
// is left out of the package, an empty sheet list gets one fixed sheet.
struct PackageParts {
  std::vector<std::string> sheet_names;  // names of the sheets, in order (missing ones: "SheetN")
  std::vector<std::string> sheets;       // sheet XML parts
  std::string styles;
  std::string shared_strings;
};

// A zip package of stored (uncompressed) entries.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& parts);

// The .xlsx package around `parts` (workbook, relationships and content types fixed).
std::string wrap(const PackageParts& parts);

// A small sheet with a date, a shared string, a number and a percentage.
extern const std::string fixed_sheet;
// Styles with a custom number format, a themed font colour and date formats.
extern const std::string fixed_styles;
// Two shared strings, one of them rich text.
extern const std::string fixed_shared_strings;

// `text` cut at every `separator`, the separators dropped.
std::vector<std::string_view> split(std::string_view text, std::string_view separator);

}  // namespace tabvane::fuzz
