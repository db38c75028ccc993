// The result workbook's style table: deduplicated fonts, fills, borders,
// number formats, cell formats (xfs) and differential formats (dxfs), and
// the styles.xml part that holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "values/cell_value.h"
#include "xlsx/format.h"
#include "xlsx/write/xml.h"

namespace tabvane::xlsx::write_detail {

// The built-in number format id of `code` (the shared table's), or -1 when it has none.
int builtin_num_fmt_id(std::string_view code);
// Whether a number format code shows a date, a time or a duration (the
// reader's classifier, so a copied format keeps the class it was read with).
bool is_datetime_num_fmt(std::string_view code);

// Element writers of styles.xml (the element each one names).
void write_color(xml::Writer& w, std::string_view tag, const Color& c);
void write_font(xml::Writer& w, const Font& f);
void write_fill(xml::Writer& w, const Fill& f, bool differential = false);
void write_border(xml::Writer& w, const Border& b);
void write_alignment(xml::Writer& w, const Alignment& a);
void write_protection(xml::Writer& w, const Protection& p);

class StyleTable {
 public:
  StyleTable();

  // The xf index of `format`, added when new. Index 0 is the default format.
  std::uint32_t add(const CellFormat& format);
  // The xf that shows a value of kind `kind` (a date, time or duration) in
  // the look of xf `xf`: `xf` itself when its number format already is of a
  // date/time kind, else a copy with a fitting number format.
  std::uint32_t for_value_kind(std::uint32_t xf, ValueKind kind);
  // The dxf index of a differential format of `font` and `fill`.
  std::uint32_t add_dxf(const Font& font, const Fill& fill);

  std::size_t xf_count() const { return xfs_.size(); }
  bool has_xf(std::uint32_t xf) const { return xf < xfs_.size(); }

  // The whole styles.xml part.
  std::string xml() const;

  // Cell format of one xf, as ids into the tables.
  struct Xf {
    std::uint32_t num_fmt = 0, font = 0, fill = 0, border = 0;
    Alignment alignment;
    Protection protection;
    NamedStyle style = NamedStyle::Normal;
    friend bool operator==(const Xf&, const Xf&) = default;
  };
  struct Hash {
    std::size_t operator()(const Font& f) const;
    std::size_t operator()(const Fill& f) const;
    std::size_t operator()(const Border& b) const;
    std::size_t operator()(const Xf& x) const;
    std::size_t operator()(const CellFormat& c) const;
  };

 private:
  std::uint32_t font_id(const Font& f);
  std::uint32_t fill_id(const Fill& f);
  std::uint32_t border_id(const Border& b);
  // The id of number format `code`: its built-in id when it has one and is
  // not `own` (see CellFormat::own_number_format), else a custom id.
  std::uint32_t num_fmt_id(const std::string& code, bool own);
  std::uint32_t xf_id(const Xf& x);
  void write_xf(xml::Writer& w, const Xf& x) const;

  std::vector<Font> fonts_;
  std::unordered_map<Font, std::uint32_t, Hash> font_ids_;
  std::vector<Fill> fills_;
  std::unordered_map<Fill, std::uint32_t, Hash> fill_ids_;
  std::vector<Border> borders_;
  std::unordered_map<Border, std::uint32_t, Hash> border_ids_;
  std::vector<std::pair<std::uint32_t, std::string>> num_fmts_;  // custom ones
  std::unordered_map<std::string, std::uint32_t> num_fmt_ids_;
  std::vector<Xf> xfs_;
  std::unordered_map<Xf, std::uint32_t, Hash> xf_ids_;
  std::unordered_map<CellFormat, std::uint32_t, Hash> format_ids_;  // keys never move
  const CellFormat* last_format_ = nullptr;
  std::uint32_t last_id_ = 0;
  std::unordered_map<std::uint64_t, std::uint32_t> kind_xfs_;  // (xf << 8 | kind) -> xf
  std::vector<std::pair<Font, Fill>> dxfs_;
  std::uint32_t hyperlink_font_ = 0;
  bool uses_hyperlink_ = false;
};

}  // namespace tabvane::xlsx::write_detail
