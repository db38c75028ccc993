// The result workbook's style table and its styles.xml part.
#include "xlsx/write/styles.h"

#include <array>
#include <cctype>
#include <functional>

#include "xlsx/number_formats.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx::write_detail {
namespace {

constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Ids below 164 belong to the format's built-in number formats, so custom ones are numbered from
// here.
constexpr std::uint32_t first_custom_num_fmt = 164;

// The number format a value kind is shown with when its style has none of
// a date/time kind.
std::string_view fitting_code(ValueKind kind) {
  switch (kind) {
    case ValueKind::Date:
      return "yyyy-mm-dd";
    case ValueKind::DateTime:
      return "yyyy-mm-dd hh:mm:ss";
    case ValueKind::Time:
      return "hh:mm:ss";
    case ValueKind::Duration:
      // The brackets let the hours run past a day: 30 hours shows as 30:00:00, where hh would
      // start again at 06.
      return "[h]:mm:ss";
    default:
      return "General";
  }
}

// Mixes `v` into `seed` in a way that depends on order, so the same parts in other positions, such
// as a left and a right border side swapped, generally hash differently.
void combine(std::size_t& seed, std::size_t v) {
  seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// The kind sits above bit 32 and the colour value below it, so an automatic colour and an explicit
// one with the same `argb` do not fall together.
std::size_t hash_color(const Color& c) { return (static_cast<std::size_t>(c.kind) << 32) ^ c.argb; }

std::size_t hash_side(const BorderSide& s) {
  std::size_t h = std::hash<std::string>{}(s.style);
  combine(h, hash_color(s.color));
  return h;
}

std::size_t hash_alignment(const Alignment& a) {
  std::size_t h = std::hash<std::string>{}(a.horizontal);
  combine(h, std::hash<std::string>{}(a.vertical));
  // Each flag gets a bit of its own, so the three make one number: wrapped and justified, but not
  // shrunk, gives 1 + 4 = 5.
  combine(h,
          (a.wrap_text ? 1u : 0u) | (a.shrink_to_fit ? 2u : 0u) | (a.justify_last_line ? 4u : 0u));
  combine(h, static_cast<std::size_t>(a.text_rotation) * 31 + static_cast<std::size_t>(a.indent));
  combine(h, static_cast<std::size_t>(a.relative_indent) * 31 +
                 static_cast<std::size_t>(a.reading_order));
  return h;
}

// An empty pattern and "none" write the same element, so both become "none" here and share one
// entry in the fill table.
Fill normalized(const Fill& f) {
  Fill n = f;
  if (n.pattern.empty()) n.pattern = "none";
  return n;
}

// The spellings of a default that write the same element as the default.
Font normalized(const Font& f) {
  Font n = f;
  if (n.underline == "none") n.underline.clear();
  if (n.vert_align == "baseline") n.vert_align.clear();
  return n;
}

// A side without a line loses its colour too, since `write_border` writes a colour only for a
// styled side. Without this, borders that look the same would take separate entries.
BorderSide normalized(const BorderSide& s) {
  if (s.style.empty() || s.style == "none") return {};
  return s;
}

Border normalized(const Border& b) {
  Border n = b;
  for (auto* s : {&n.left, &n.right, &n.top, &n.bottom, &n.diagonal, &n.vertical, &n.horizontal}) {
    *s = normalized(*s);
  }
  return n;
}

// Clears the spellings of the default alignment, so that `write_xf` finds it equal to
// `Alignment{}` and leaves out both the element and `applyAlignment`.
Alignment normalized(const Alignment& a) {
  Alignment n = a;
  if (n.horizontal == "general") n.horizontal.clear();
  if (n.vertical == "bottom") n.vertical.clear();
  return n;
}

// The look of a Hyperlink cell style's font.
Font hyperlink_font() {
  Font f;
  f.name = "Calibri";
  f.size = 11;
  f.underline = "single";
  f.color = Color::rgb(0x0563C1);
  f.family = 2;
  return f;
}

// The font of index 0, which cells without a font of their own are shown in.
Font default_font() {
  Font f;
  f.name = "Calibri";
  f.size = 11;
  f.family = 2;
  return f;
}

}  // namespace

// The missing value is -1 rather than 0 because 0 is itself a valid id; `num_fmt_id` therefore
// tests for `>= 0`.
int builtin_num_fmt_id(std::string_view code) {
  const auto id = builtin_format_id(code);
  return id ? static_cast<int>(*id) : -1;
}

bool is_datetime_num_fmt(std::string_view code) {
  return classify_format(code) != DateClass::Number;
}

// An unset colour writes nothing at all, so callers can pass optional colours without a check.
// Where the element is required, the caller must supply a colour, as the gradient stops in
// `write_fill` do.
void write_color(xml::Writer& w, std::string_view tag, const Color& c) {
  if (!c.is_set()) return;
  w.start(tag);
  if (c.kind == Color::Kind::Auto) {
    w.attr("auto", "1");
  } else {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex(8, '0');
    // Fills the text from its right end, four bits at a time: for 0xFF0563C1, k = 0 puts "1" at
    // position 7 and k = 7 puts "F" at position 0, giving "FF0563C1". The leading zeros of small
    // values are kept, as the attribute needs eight digits.
    for (int k = 0; k < 8; ++k) hex[7 - k] = digits[(c.argb >> (4 * k)) & 0xF];
    w.attr("rgb", hex);
  }
  w.end(tag);
}

// Only what the font sets is written. In a differential format this matters: an absent element
// leaves that property of the cell as it is.
void write_font(xml::Writer& w, const Font& f) {
  auto flag = [&w](bool on, std::string_view tag) {
    if (on) {
      w.start(tag);
      w.end(tag);
    }
  };
  w.start("font");
  flag(f.bold, "b");
  flag(f.italic, "i");
  flag(f.strike, "strike");
  flag(f.condense, "condense");
  flag(f.extend, "extend");
  flag(f.outline, "outline");
  flag(f.shadow, "shadow");
  if (!f.underline.empty()) {
    w.start("u");
    // A `u` element without `val` already means a single underline.
    if (f.underline != "single") w.attr("val", f.underline);
    w.end("u");
  }
  if (!f.vert_align.empty() && f.vert_align != "baseline") {
    w.start("vertAlign");
    w.attr("val", f.vert_align);
    w.end("vertAlign");
  }
  if (f.size) {
    w.start("sz");
    w.attr_double("val", *f.size);
    w.end("sz");
  }
  write_color(w, "color", f.color);
  if (f.name) {
    w.start("name");
    w.attr("val", *f.name);
    w.end("name");
  }
  if (f.family) {
    w.start("family");
    w.attr("val", std::int64_t{*f.family});
    w.end("family");
  }
  if (f.charset) {
    w.start("charset");
    w.attr("val", std::int64_t{*f.charset});
    w.end("charset");
  }
  w.end("font");
}

void write_fill(xml::Writer& w, const Fill& f, bool differential) {
  w.start("fill");
  // A gradient takes precedence: when one is set, the pattern and its two colours are not written.
  if (f.gradient) {
    const Gradient& g = *f.gradient;
    w.start("gradientFill");
    if (g.type == "path") w.attr("type", "path");
    if (g.degree != 0.0) w.attr_double("degree", g.degree);
    if (g.left != 0.0) w.attr_double("left", g.left);
    if (g.right != 0.0) w.attr_double("right", g.right);
    if (g.top != 0.0) w.attr_double("top", g.top);
    if (g.bottom != 0.0) w.attr_double("bottom", g.bottom);
    for (const auto& stop : g.stops) {
      w.start("stop");
      w.attr_double("position", stop.position);
      // A stop must have a colour element, and `write_color` would write none for an unset colour,
      // so the automatic colour takes its place.
      if (stop.color.is_set()) {
        write_color(w, "color", stop.color);
      } else {
        write_color(w, "color", Color::auto_color());
      }
      w.end("stop");
    }
    w.end("gradientFill");
  } else {
    w.start("patternFill");
    w.attr("patternType", f.pattern.empty() ? std::string_view("none") : f.pattern);
    write_color(w, "fgColor", f.fg);
    // A differential solid fill shows its background colour: give it the
    // foreground colour when it has none of its own.
    if (differential && f.pattern == "solid" && !f.bg.is_set()) {
      write_color(w, "bgColor", f.fg);
    } else {
      write_color(w, "bgColor", f.bg);
    }
    w.end("patternFill");
  }
  w.end("fill");
}

// The sides must come in this order, which the schema fixes. The first five are written even when
// empty; vertical and horizontal appear only when they have a style.
void write_border(xml::Writer& w, const Border& b) {
  auto side = [&w](std::string_view tag, const BorderSide& s) {
    w.start(tag);
    if (!s.style.empty() && s.style != "none") {
      w.attr("style", s.style);
      write_color(w, "color", s.color);
    }
    w.end(tag);
  };
  w.start("border");
  if (b.diagonal_up) w.attr("diagonalUp", "1");
  if (b.diagonal_down) w.attr("diagonalDown", "1");
  // The outline flag is on by default in the format, so only its absence is written.
  if (!b.outline) w.attr("outline", "0");
  side("left", b.left);
  side("right", b.right);
  side("top", b.top);
  side("bottom", b.bottom);
  side("diagonal", b.diagonal);
  if (!b.vertical.style.empty()) side("vertical", b.vertical);
  if (!b.horizontal.style.empty()) side("horizontal", b.horizontal);
  w.end("border");
}

// Attributes at their default are left out. The element itself is still written, so callers check
// first whether the alignment differs from the default, as `write_xf` does.
void write_alignment(xml::Writer& w, const Alignment& a) {
  w.start("alignment");
  if (!a.horizontal.empty() && a.horizontal != "general") w.attr("horizontal", a.horizontal);
  if (!a.vertical.empty() && a.vertical != "bottom") w.attr("vertical", a.vertical);
  if (a.text_rotation != 0) w.attr("textRotation", a.text_rotation);
  if (a.wrap_text) w.attr("wrapText", "1");
  if (a.indent != 0) w.attr("indent", a.indent);
  if (a.relative_indent != 0) w.attr("relativeIndent", a.relative_indent);
  if (a.justify_last_line) w.attr("justifyLastLine", "1");
  if (a.shrink_to_fit) w.attr("shrinkToFit", "1");
  if (a.reading_order != 0) w.attr("readingOrder", a.reading_order);
  w.end("alignment");
}

void write_protection(xml::Writer& w, const Protection& p) {
  w.start("protection");
  // Cells are locked unless told otherwise, so only the unlocked state needs an attribute.
  if (!p.locked) w.attr("locked", "0");
  if (p.hidden) w.attr("hidden", "1");
  w.end("protection");
}

// The hashes must agree with `==` of their types: equal values have to give equal hashes, or the
// tables would store duplicates. A field left out only costs collisions, so a field may be missing
// here but must not be hashed if `==` ignores it.
std::size_t StyleTable::Hash::operator()(const Font& f) const {
  std::size_t h = std::hash<std::string>{}(f.name.value_or(std::string{}));
  // Tells an unset name from an empty one, which the line above hashes alike.
  combine(h, f.name.has_value());
  combine(h, std::hash<double>{}(f.size.value_or(-1.0)));
  combine(h, (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u) | (f.strike ? 4u : 0u) |
                 (f.outline ? 8u : 0u) | (f.shadow ? 16u : 0u) | (f.condense ? 32u : 0u) |
                 (f.extend ? 64u : 0u));
  combine(h, std::hash<std::string>{}(f.underline));
  combine(h, std::hash<std::string>{}(f.vert_align));
  combine(h, hash_color(f.color));
  combine(h, static_cast<std::size_t>(f.family.value_or(-1)));
  combine(h, static_cast<std::size_t>(f.charset.value_or(-1)));
  return h;
}

std::size_t StyleTable::Hash::operator()(const Fill& f) const {
  std::size_t h = std::hash<std::string>{}(f.pattern);
  combine(h, hash_color(f.fg));
  combine(h, hash_color(f.bg));
  // The gradient's edge offsets are not mixed in; gradients that differ only there share a hash
  // and are told apart by `==`.
  if (f.gradient) {
    combine(h, std::hash<std::string>{}(f.gradient->type));
    combine(h, std::hash<double>{}(f.gradient->degree));
    for (const auto& s : f.gradient->stops) {
      combine(h, std::hash<double>{}(s.position));
      combine(h, hash_color(s.color));
    }
  }
  return h;
}

std::size_t StyleTable::Hash::operator()(const Border& b) const {
  std::size_t h = hash_side(b.left);
  for (const auto* s : {&b.right, &b.top, &b.bottom, &b.diagonal, &b.vertical, &b.horizontal}) {
    combine(h, hash_side(*s));
  }
  combine(h, (b.diagonal_up ? 1u : 0u) | (b.diagonal_down ? 2u : 0u) | (b.outline ? 4u : 0u));
  return h;
}

std::size_t StyleTable::Hash::operator()(const Xf& x) const {
  std::size_t h = x.num_fmt;
  combine(h, x.font);
  combine(h, x.fill);
  combine(h, x.border);
  combine(h, hash_alignment(x.alignment));
  combine(h, (x.protection.locked ? 1u : 0u) | (x.protection.hidden ? 2u : 0u));
  combine(h, static_cast<std::size_t>(x.style));
  return h;
}

// Hashes the format as the caller gave it, before any normalizing, because `format_ids_` is keyed
// by that form.
std::size_t StyleTable::Hash::operator()(const CellFormat& c) const {
  std::size_t h = (*this)(c.font);
  combine(h, (*this)(c.fill));
  combine(h, (*this)(c.border));
  combine(h, std::hash<std::string>{}(c.number_format));
  combine(h, c.own_number_format ? 1u : 0u);
  combine(h, hash_alignment(c.alignment));
  combine(h, (c.protection.locked ? 1u : 0u) | (c.protection.hidden ? 2u : 0u));
  combine(h, static_cast<std::size_t>(c.style));
  return h;
}

// Fills the slots that other code counts on. Index 0 of each table is the default, which
// `write_xf` relies on when it leaves out the apply attributes, and an empty `CellFormat` maps
// straight to xf 0.
StyleTable::StyleTable() {
  fonts_.push_back(default_font());
  font_ids_.emplace(default_font(), 0);
  // A font with nothing set also resolves to font 0, so a format that names no font is shown in
  // the default one.
  font_ids_.emplace(Font{}, 0);
  fills_.push_back(Fill{"none", {}, {}, {}});
  // Readers of the format reserve fills 0 and 1 for "none" and "gray125", so the first fill of a
  // caller's own gets index 2.
  fills_.push_back(Fill{"gray125", {}, {}, {}});
  fill_ids_.emplace(fills_[0], 0);
  fill_ids_.emplace(fills_[1], 1);
  borders_.emplace_back();
  border_ids_.emplace(Border{}, 0);
  xfs_.emplace_back();
  xf_ids_.emplace(Xf{}, 0);
  format_ids_.emplace(CellFormat{}, 0);
}

std::uint32_t StyleTable::font_id(const Font& f) {
  // The size before the insertion is the index the font will get if it is new. The vector must
  // grow exactly when the map does, or later ids would point at the wrong font; the other id
  // methods work the same way.
  const auto [it, added] = font_ids_.try_emplace(f, static_cast<std::uint32_t>(fonts_.size()));
  if (added) fonts_.push_back(f);
  return it->second;
}

std::uint32_t StyleTable::fill_id(const Fill& f) {
  const Fill n = normalized(f);
  // Without a pattern the colours do not show, so a fill of "none" with a red foreground still
  // becomes fill 0 instead of a new entry.
  if (n.pattern == "none" && !n.gradient) return 0;
  const auto [it, added] = fill_ids_.try_emplace(n, static_cast<std::uint32_t>(fills_.size()));
  if (added) fills_.push_back(n);
  return it->second;
}

std::uint32_t StyleTable::border_id(const Border& b) {
  const auto [it, added] = border_ids_.try_emplace(b, static_cast<std::uint32_t>(borders_.size()));
  if (added) borders_.push_back(b);
  return it->second;
}

// An empty code means the general format, id 0. With `own` set the built-in lookup is skipped, so
// even a code that has a built-in id is written out under a custom one.
std::uint32_t StyleTable::num_fmt_id(const std::string& code, bool own) {
  if (code.empty()) return 0;
  if (!own) {
    const int builtin = builtin_num_fmt_id(code);
    if (builtin >= 0) return static_cast<std::uint32_t>(builtin);
  }
  const auto [it, added] = num_fmt_ids_.try_emplace(
      code, static_cast<std::uint32_t>(first_custom_num_fmt + num_fmts_.size()));
  if (added) num_fmts_.emplace_back(it->second, code);
  return it->second;
}

std::uint32_t StyleTable::xf_id(const Xf& x) {
  const auto [it, added] = xf_ids_.try_emplace(x, static_cast<std::uint32_t>(xfs_.size()));
  if (added) xfs_.push_back(x);
  return it->second;
}

// Looks the format up in three steps: against the last one asked for, then in `format_ids_`, and
// only then piece by piece through the tables. Formats that differ only in the spelling of a
// default, such as underline "none" and an empty underline, get separate keys but the same xf.
std::uint32_t StyleTable::add(const CellFormat& format) {
  // Callers often ask for the same format many times in a row.
  if (last_format_ && *last_format_ == format) return last_id_;
  if (const auto it = format_ids_.find(format); it != format_ids_.end()) {
    // Points at the key inside the map, whose nodes stay in place when it grows. Entries must
    // therefore never be erased from `format_ids_`.
    last_format_ = &it->first;
    last_id_ = it->second;
    return it->second;
  }
  Xf x;
  x.font = font_id(normalized(format.font));
  x.fill = fill_id(format.fill);
  x.border = border_id(normalized(format.border));
  x.num_fmt = num_fmt_id(format.number_format, format.own_number_format);
  x.alignment = normalized(format.alignment);
  x.protection = format.protection;
  x.style = format.style;
  // The first format of the Hyperlink style also registers that style's own font, even if the
  // format uses another one: `write_xf` compares against it and `xml` writes it into the named
  // style.
  if (format.style == NamedStyle::Hyperlink && !uses_hyperlink_) {
    hyperlink_font_ = font_id(hyperlink_font());
    uses_hyperlink_ = true;
  }
  const std::uint32_t id = xf_id(x);
  const auto it = format_ids_.emplace(format, id).first;
  last_format_ = &it->first;
  last_id_ = id;
  return id;
}

// Results are remembered per pair of xf and kind, so the format code is classified once for each
// pair. An `xf` that is not in the table makes `at` throw `std::out_of_range`.
std::uint32_t StyleTable::for_value_kind(std::uint32_t xf, ValueKind kind) {
  // The kind takes the low eight bits and the xf the bits above: xf 5 gives 5 * 256 plus the kind.
  const std::uint64_t key = (std::uint64_t{xf} << 8) | static_cast<std::uint8_t>(kind);
  if (const auto it = kind_xfs_.find(key); it != kind_xfs_.end()) return it->second;
  // A copy, not a reference, since `xf_id` below may grow `xfs_` and move its elements.
  Xf x = xfs_.at(xf);
  std::string_view code = builtin_format_code(x.num_fmt).value_or("");
  // Custom codes are not known to the built-in lookup, so they are searched for by id here.
  for (const auto& [id, c] : num_fmts_) {
    if (id == x.num_fmt) code = c;
  }
  std::uint32_t result = xf;
  if (!is_datetime_num_fmt(code)) {
    // Only the number format changes; font, fill, border and the rest carry over, and `xf_id`
    // reuses an equal xf if there is one.
    x.num_fmt = num_fmt_id(std::string(fitting_code(kind)), false);
    result = xf_id(x);
  }
  kind_xfs_.emplace(key, result);
  return result;
}

// Returns the position in `dxfs_`, which is how the sheets refer to it, so entries must keep their
// order. The search is linear and compares fonts and fills as given, without normalizing them.
std::uint32_t StyleTable::add_dxf(const Font& font, const Fill& fill) {
  for (std::size_t i = 0; i < dxfs_.size(); ++i) {
    if (dxfs_[i].first == font && dxfs_[i].second == fill) return static_cast<std::uint32_t>(i);
  }
  dxfs_.emplace_back(font, fill);
  return static_cast<std::uint32_t>(dxfs_.size() - 1);
}

void StyleTable::write_xf(xml::Writer& w, const Xf& x) const {
  // The named style's xf the cell format derives from.
  const bool link = x.style == NamedStyle::Hyperlink;
  // A cell's font needs `applyFont` only when it differs from that of its named style: a link in
  // the usual link font has none, a link in a font of its own does.
  const std::uint32_t parent_font = link ? hyperlink_font_ : 0;
  const bool has_alignment = x.alignment != Alignment{};
  const bool has_protection = x.protection != Protection{};
  w.start("xf");
  w.attr("numFmtId", std::int64_t{x.num_fmt});
  w.attr("fontId", std::int64_t{x.font});
  w.attr("fillId", std::int64_t{x.fill});
  w.attr("borderId", std::int64_t{x.border});
  // Refers to the entries of `cellStyleXfs` that `xml` writes: 0 is Normal, 1 is Hyperlink.
  w.attr("xfId", link ? 1 : 0);
  if (x.num_fmt != 0) w.attr("applyNumberFormat", "1");
  if (x.font != parent_font) w.attr("applyFont", "1");
  if (x.fill != 0) w.attr("applyFill", "1");
  if (x.border != 0) w.attr("applyBorder", "1");
  if (has_alignment) w.attr("applyAlignment", "1");
  if (has_protection) w.attr("applyProtection", "1");
  if (has_alignment) write_alignment(w, x.alignment);
  if (has_protection) write_protection(w, x.protection);
  w.end("xf");
}

// The schema fixes the order of the sections, from `numFmts` to `tableStyles`, and the ids used in
// the cells are positions within them. Formats added after this call are not in the text it
// returned.
std::string StyleTable::xml() const {
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("styleSheet");
  w.attr("xmlns", main_ns);
  // Left out when empty, as built-in formats need no definition.
  if (!num_fmts_.empty()) {
    w.start("numFmts");
    w.attr("count", static_cast<std::int64_t>(num_fmts_.size()));
    for (const auto& [id, code] : num_fmts_) {
      w.start("numFmt");
      w.attr("numFmtId", std::int64_t{id});
      w.attr("formatCode", code);
      w.end("numFmt");
    }
    w.end("numFmts");
  }
  w.start("fonts");
  w.attr("count", static_cast<std::int64_t>(fonts_.size()));
  for (const auto& f : fonts_) write_font(w, f);
  w.end("fonts");
  w.start("fills");
  w.attr("count", static_cast<std::int64_t>(fills_.size()));
  for (const auto& f : fills_) write_fill(w, f);
  w.end("fills");
  w.start("borders");
  w.attr("count", static_cast<std::int64_t>(borders_.size()));
  for (const auto& b : borders_) write_border(w, b);
  w.end("borders");

  w.start("cellStyleXfs");
  w.attr("count", uses_hyperlink_ ? 2 : 1);
  w.start("xf");
  for (auto name : {"numFmtId", "fontId", "fillId", "borderId"}) w.attr(name, 0);
  w.end("xf");
  // This must stay the second entry, because `write_xf` and the `cellStyle` below refer to it as
  // 1.
  if (uses_hyperlink_) {
    w.start("xf");
    w.attr("numFmtId", 0);
    w.attr("fontId", std::int64_t{hyperlink_font_});
    w.attr("fillId", 0);
    w.attr("borderId", 0);
    // Applying the Hyperlink style is to change the font only, so every other aspect is switched
    // off; `applyFont` is left at its default, which is on.
    for (auto name :
         {"applyNumberFormat", "applyFill", "applyBorder", "applyAlignment", "applyProtection"}) {
      w.attr(name, "0");
    }
    w.end("xf");
  }
  w.end("cellStyleXfs");

  w.start("cellXfs");
  w.attr("count", static_cast<std::int64_t>(xfs_.size()));
  for (const auto& x : xfs_) write_xf(w, x);
  w.end("cellXfs");

  w.start("cellStyles");
  w.attr("count", uses_hyperlink_ ? 2 : 1);
  if (uses_hyperlink_) {
    w.start("cellStyle");
    w.attr("name", "Hyperlink");
    w.attr("xfId", 1);
    w.attr("builtinId", 8);
    w.end("cellStyle");
  }
  w.start("cellStyle");
  w.attr("name", "Normal");
  w.attr("xfId", 0);
  w.attr("builtinId", 0);
  w.end("cellStyle");
  w.end("cellStyles");

  w.start("dxfs");
  w.attr("count", static_cast<std::int64_t>(dxfs_.size()));
  for (const auto& [font, fill] : dxfs_) {
    w.start("dxf");
    // An untouched font or fill is left out, so that the differential format changes only what was
    // asked for.
    if (font != Font{}) write_font(w, font);
    if (normalized(fill).pattern != "none" || fill.gradient) write_fill(w, fill, true);
    w.end("dxf");
  }
  w.end("dxfs");
  w.start("tableStyles");
  w.attr("count", 0);
  w.attr("defaultTableStyle", "TableStyleMedium2");
  w.attr("defaultPivotStyle", "PivotStyleLight16");
  w.end("tableStyles");
  w.end("styleSheet");
  return out;
}

}  // namespace tabvane::xlsx::write_detail

namespace tabvane::xlsx {

// Uses the same font as the named style, so cells with this format count as plain uses of it and
// get no `applyFont`.
CellFormat hyperlink_format() {
  CellFormat f;
  f.font = write_detail::hyperlink_font();
  f.style = NamedStyle::Hyperlink;
  return f;
}

}  // namespace tabvane::xlsx
