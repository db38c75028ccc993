// The fixed cell formats of the result workbook and the cache of copied source formats.
#include "report/formats.h"

#include <string>

#include "support/constants.h"

namespace tabvane {

namespace {

// 0xRRGGBB of a six-digit hex colour text.
std::uint32_t rgb_of(std::string_view hex) {
  // stoul needs a std::string and reads base 16, so "C0C0C0" gives 0xC0C0C0; text that does not
  // start with a number, such as one with a leading #, throws std::invalid_argument.
  return static_cast<std::uint32_t>(std::stoul(std::string(hex), nullptr, 16));
}

xlsx::Fill solid(std::uint32_t rgb) {
  xlsx::Fill fill;
  fill.pattern = "solid";
  fill.fg = xlsx::Color::rgb(rgb);
  fill.bg = xlsx::Color::rgb(rgb);
  return fill;
}

}  // namespace

xlsx::Fill change_fill() { return solid(rgb_of(ccolor)); }

xlsx::Font change_font() {
  xlsx::Font font;
  font.bold = true;
  return font;
}

xlsx::Font removed_font() {
  xlsx::Font font;
  font.bold = true;
  font.strike = true;
  font.color = xlsx::Color::rgb(0x8B0000);
  return font;
}

xlsx::Font added_font() {
  xlsx::Font font;
  font.bold = true;
  font.underline = "single";
  font.color = xlsx::Color::rgb(0x00008B);
  return font;
}

xlsx::Fill grey_fill() { return solid(0xC0C0C0); }

xlsx::Font grey_font() {
  xlsx::Font font;
  font.color = xlsx::Color::rgb(0xC0C0C0);
  return font;
}

xlsx::Font sized_font(double size, bool bold) {
  xlsx::Font font;
  font.size = size;
  font.bold = bold;
  return font;
}

xlsx::BorderSide thin_side() { return {"thin", xlsx::Color::rgb(rgb_of(bcolor))}; }

xlsx::PageSetup landscape_page() {
  xlsx::PageSetup page;
  page.landscape = true;
  page.paper_size = 9;  // A4
  page.margin_left = page.margin_right = 0.4;
  page.margin_top = page.margin_bottom = 0.6;
  page.margin_header = page.margin_footer = 0.25;
  return page;
}

// Finds the table by the workbook's address, adding an empty one on first use; get() then grows it
// to the xf it needs. Both exits set last_table_ to match last_book_, the pair get() relies on for
// its shortcut.
std::vector<std::array<xlsx::StyleId, 4>>& CopyStyles::table_of(const xlsx::Workbook& book) {
  last_book_ = &book;
  for (auto& [owner, table] : tables_) {
    if (owner == &book) return *(last_table_ = &table);
  }
  tables_.emplace_back(&book, std::vector<std::array<xlsx::StyleId, 4>>{});
  // Taken after the append, since growing tables_ can move its elements and leave an earlier
  // pointer dangling.
  return *(last_table_ = &tables_.back().second);
}

// `variant` is a set of bits: 3 is Shrink | Changed and runs both blocks below. Without a format
// of its own, the cell starts from the default format.
xlsx::StyleId CopyStyles::compute(const xlsx::Workbook& book, std::uint32_t xf, unsigned variant) {
  const bool own = book.has_own_format(xf);
  if (!own && variant == Plain) return 0;
  xlsx::CellFormat format;
  if (own) {
    // The copy takes font, border, fill, number format, protection and
    // alignment; the named cell style stays the default one.
    format = book.format(xf);
    format.style = xlsx::NamedStyle::Normal;
  }
  if (variant & Shrink) {
    // Starts from a fresh alignment, so nothing of the source's alignment remains beside
    // shrink-to-fit.
    format.alignment = xlsx::Alignment{};
    format.alignment.shrink_to_fit = true;
  }
  if (variant & Changed) {
    // Replaces the source's fill and font whole, font size and colour included; its border, number
    // format and protection stay.
    format.fill = change_fill();
    format.font = change_font();
  }
  return out_.style(format);
}

}  // namespace tabvane
