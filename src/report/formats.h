// The fixed cell formats of the result workbook and the cache of copied source formats.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "xlsx/format.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// Solid fill of `ccolor` in foreground and background.
xlsx::Fill change_fill();
// A font with only bold set.
xlsx::Font change_font();
// The fonts of the characters of a changed cell that one side lacks: bold
// like the change font, dark red struck through for those of the left
// value, dark blue underlined for those of the right value.
xlsx::Font removed_font();
xlsx::Font added_font();
// The run font ids of removed and added characters; 0 for none.
struct ChangeFonts {
  xlsx::RunFontId removed = 0;
  xlsx::RunFontId added = 0;
};
// Solid fill of C0C0C0 in foreground and background.
xlsx::Fill grey_fill();
// A font with only the colour C0C0C0.
xlsx::Font grey_font();
// A font with only a size and, optionally, bold.
xlsx::Font sized_font(double size, bool bold);
// A thin border side of colour `bcolor`.
xlsx::BorderSide thin_side();
// The page both kinds of sheet print on: A4 landscape with narrow side margins.
xlsx::PageSetup landscape_page();

// Result-workbook styles of copied source cells, one per (source workbook,
// xf index, variant), computed once each.
class CopyStyles {
 public:
  // What is done to the copied format: nothing, its alignment replaced by
  // shrink-to-fit only, the change fill and font set, or both.
  enum Variant : unsigned { Plain = 0, Shrink = 1, Changed = 2 };

  explicit CopyStyles(xlsx::WorkbookWriter& out) : out_(out) {}
  CopyStyles(const CopyStyles&) = delete;  // it points into its own tables
  CopyStyles& operator=(const CopyStyles&) = delete;

  // The style of a copy of a cell with xf `xf` of `book` in `variant`; 0 (the
  // default, nothing to set) for a plain copy of a cell without a format of its own.
  xlsx::StyleId get(const xlsx::Workbook& book, std::uint32_t xf, unsigned variant) {
    auto& table = &book == last_book_ ? *last_table_ : table_of(book);
    if (xf >= table.size()) table.resize(xf + 1, unknown_row());
    auto& slot = table[xf][variant];
    if (slot == unknown) slot = compute(book, xf, variant);
    return slot;
  }

  // Whether changed cells are written as plain texts, without runs of
  // removed and added characters (they are not by default).
  void set_plain_changes(bool plain) { plain_changes_ = plain; }
  // The run fonts of removed and added characters, made when first asked
  // for; none with plain changes.
  ChangeFonts change_fonts() {
    if (plain_changes_) return {};
    if (change_fonts_.removed == 0) {
      change_fonts_ = {out_.run_font(removed_font()), out_.run_font(added_font())};
    }
    return change_fonts_;
  }

 private:
  static constexpr xlsx::StyleId unknown = 0xFFFFFFFFu;
  static std::array<xlsx::StyleId, 4> unknown_row() { return {unknown, unknown, unknown, unknown}; }
  std::vector<std::array<xlsx::StyleId, 4>>& table_of(const xlsx::Workbook& book);
  xlsx::StyleId compute(const xlsx::Workbook& book, std::uint32_t xf, unsigned variant);

  xlsx::WorkbookWriter& out_;
  bool plain_changes_ = false;
  ChangeFonts change_fonts_;
  std::vector<std::pair<const xlsx::Workbook*, std::vector<std::array<xlsx::StyleId, 4>>>> tables_;
  // The table table_of() gave last, and its workbook: the next look-ups are
  // mostly for the same one.
  const xlsx::Workbook* last_book_ = nullptr;
  std::vector<std::array<xlsx::StyleId, 4>>* last_table_ = nullptr;
};

}  // namespace tabvane
