// The workbook's styles part: cell xfs that share their resolved parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/format.h"
#include "xlsx/read/number_format.h"

namespace tabvane::xlsx::read_detail {

// Every cell xf of the workbook, and how its number format shows numbers.
// An xf refers to its font, fill, border, number format code and alignment
// by index: each is resolved and kept once however many xfs share it.
struct Styles {
  static constexpr std::uint32_t none = 0xFFFFFFFF;  // an index that stands for the default
  struct Xf {
    std::uint32_t font = none;
    std::uint32_t fill = none;
    std::uint32_t border = none;
    std::uint32_t number_format = none;  // into codes
    bool own_number_format = false;      // the code comes from a numFmt of the part
    std::uint32_t alignment = none;
    Protection protection;
    NamedStyle style = NamedStyle::Normal;
  };
  std::vector<Font> fonts;
  std::vector<Fill> fills;
  std::vector<Border> borders;
  std::vector<std::string> codes;  // number format codes, each once
  std::vector<Alignment> alignments;
  std::vector<Xf> xfs;                  // index = xf index; at least one (the default)
  std::vector<DateClass> date_classes;  // same indexes

  std::size_t size() const { return xfs.size(); }
  // The resolved format of xf `index` (< size()).
  CellFormat format(std::size_t index) const;
};

// Refuses a styles part whose markup is out of proportion to the compressed
// bytes it came from: its tree costs some 100 bytes per element, and its xfs
// one entry each, however little the file holds.
void check_styles_size(const std::string& part, std::string_view xml,
                       std::uint64_t compressed_bytes);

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
