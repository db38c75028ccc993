// The workbook's styles part resolved to plain cell formats, one per xf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsx/format.h"
#include "xlsx/read/number_format.h"

namespace tabvane::xlsx::read_detail {

// Every cell xf of the workbook as a resolved format, and how its number format shows numbers.
struct Styles {
  std::vector<CellFormat> formats;      // index = xf index; at least one (the default)
  std::vector<DateClass> date_classes;  // same indexes
};

// The theme's colour scheme as RGB, in the order colours name them
// (lt1, dk1, lt2, dk2, accent1..6, hlink, folHlink); colours the part leaves
// out, or all of them for empty text, are the default Office theme's.
std::vector<std::uint32_t> read_theme_colors(const std::string& part, const std::string& xml);

// Reads styles.xml (empty text: a workbook without styles has the default format only).
// An empty `theme` (a workbook without a theme part) stands for the default Office theme.
Styles read_styles(const std::string& part, const std::string& xml,
                   const std::vector<std::uint32_t>& theme);

// Applies an OOXML tint (-1..1) to an RGB colour through HSL.
std::uint32_t apply_tint(std::uint32_t rgb, double tint);

}  // namespace tabvane::xlsx::read_detail
