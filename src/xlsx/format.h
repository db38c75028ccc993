// Cell formatting as plain values: what the reader resolves from a source
// workbook and what the writer deduplicates into a result workbook's styles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabvane::xlsx {

// A colour. The reader resolves theme and indexed colours (with tint) to RGB,
// so a copied format looks the same in the result workbook.
struct Color {
  enum class Kind : std::uint8_t { None, Rgb, Auto };
  Kind kind = Kind::None;
  std::uint32_t argb = 0;  // 0xAARRGGBB, for Rgb

  static Color none() { return {}; }
  static Color auto_color() { return {Kind::Auto, 0}; }
  static Color rgb(std::uint32_t rrggbb) { return {Kind::Rgb, 0xFF000000u | rrggbb}; }
  static Color argb_value(std::uint32_t aarrggbb) { return {Kind::Rgb, aarrggbb}; }
  bool is_set() const { return kind != Kind::None; }
  friend bool operator==(const Color&, const Color&) = default;
};

// A font; absent members are not written (a font with only `bold` set names
// no typeface, size or colour).
struct Font {
  std::optional<std::string> name;
  std::optional<double> size;
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool outline = false;
  bool shadow = false;
  bool condense = false;
  bool extend = false;
  std::string underline;   // "" none, else single, double, singleAccounting, doubleAccounting
  std::string vert_align;  // "" baseline, else superscript, subscript
  Color color;
  std::optional<int> family;
  std::optional<int> charset;
  friend bool operator==(const Font&, const Font&) = default;
};

struct GradientStop {
  double position = 0.0;
  Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

struct Gradient {
  std::string type;  // "linear" (default) or "path"
  double degree = 0.0;
  double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
  std::vector<GradientStop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

// A pattern fill, or a gradient fill when `gradient` is set.
struct Fill {
  std::string pattern;  // "" / "none", "solid", "gray125", "darkGrid", ...
  Color fg;
  Color bg;
  std::optional<Gradient> gradient;
  friend bool operator==(const Fill&, const Fill&) = default;
};

struct BorderSide {
  std::string style;  // "" none, else thin, medium, dashed, dotted, thick, double, hair, ...
  Color color;
  friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

struct Border {
  BorderSide left, right, top, bottom, diagonal, vertical, horizontal;
  bool diagonal_up = false;
  bool diagonal_down = false;
  bool outline = true;
  friend bool operator==(const Border&, const Border&) = default;
};

struct Alignment {
  std::string horizontal;  // "" general, else left, center, right, fill, justify, centerContinuous,
                           // distributed
  std::string vertical;    // "" bottom (the default), else top, center, justify, distributed
  bool wrap_text = false;
  bool shrink_to_fit = false;
  int text_rotation = 0;
  int indent = 0;
  int relative_indent = 0;
  bool justify_last_line = false;
  int reading_order = 0;
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

struct Protection {
  bool locked = true;
  bool hidden = false;
  friend bool operator==(const Protection&, const Protection&) = default;
};

// The built-in named cell styles the writer knows. Normal is the default.
enum class NamedStyle : std::uint8_t { Normal, Hyperlink };

// Everything a cell's format holds. The default value is the workbook's
// default cell format (Normal style, General number format, default font).
struct CellFormat {
  Font font;
  Fill fill;
  Border border;
  std::string number_format = "General";  // the format code itself
  // The source workbook gave the code in a numFmt of its own: it is written
  // as one again, also when a built-in id has the same text, because a bare
  // built-in id is shown in the reader's locale (id 7 as yen or euros) and
  // the code as written. Otherwise a code that has a built-in id is written
  // as that id.
  bool own_number_format = false;
  Alignment alignment;
  Protection protection;
  NamedStyle style = NamedStyle::Normal;
  friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

}  // namespace tabvane::xlsx
