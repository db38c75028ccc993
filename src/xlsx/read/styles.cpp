// The workbook's styles part: cell xfs that share their resolved parts.
#include "xlsx/read/styles.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include "xlsx/read/limits.h"
#include "xlsx/read/number_text.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/xml.h"

namespace tabvane::xlsx::read_detail {
namespace {

// The default palette of indexed colours 0-63.
constexpr std::array<std::uint32_t, 64> default_palette{
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  //
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// The default Office theme's colours (2013-2022), in theme colour index
// order: lt1, dk1, lt2, dk2, accent1..6, hlink, folHlink.
constexpr std::array<std::uint32_t, 12> default_theme{
    0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
    0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72,
};

// An integer attribute; absent when absent or not an integer.
std::optional<std::int64_t> int_attr(pugi::xml_node n, std::string_view name) {
  pugi::xml_attribute a = attr(n, name);
  if (!a) return std::nullopt;
  return parse_integer(a.value());
}

// An integer attribute that fits in an int; absent when it does not.
std::optional<int> small_int_attr(pugi::xml_node n, std::string_view name) {
  const auto v = int_attr(n, name);
  // The range check comes before the narrowing cast, so an indent of 3000000000 counts as absent
  // and its caller falls back to 0 instead of taking a wrapped number.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*v);
}

// A number format id: absent, unreadable or negative reads as 0 (General).
std::uint32_t num_fmt_id(pugi::xml_node n) {
  // Clamping is done in 64 bits before the cast: -1 would otherwise wrap to 4294967295. An id
  // above the 32-bit range saturates at 0xFFFFFFFF.
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(int_attr(n, "numFmtId").value_or(0), 0, 0xFFFFFFFF));
}

// A number attribute; absent when absent or not a finite number.
std::optional<double> double_attr(pugi::xml_node n, std::string_view name) {
  pugi::xml_attribute a = attr(n, name);
  if (!a) return std::nullopt;
  return parse_finite(a.value());
}

// An xsd:boolean attribute, or `fallback` when absent or unreadable.
bool bool_attr(pugi::xml_node n, std::string_view name, bool fallback) {
  pugi::xml_attribute a = attr(n, name);
  if (!a) return fallback;
  const std::string_view v = a.value();
  // The comparison is case-sensitive, so "TRUE" is unreadable and yields the fallback.
  if (v == "1" || v == "true" || v == "on") return true;
  if (v == "0" || v == "false" || v == "off") return false;
  return fallback;
}

// A font flag element such as <b/> or <i val="0"/>.
bool flag_element(pugi::xml_node parent, std::string_view name) {
  pugi::xml_node n = child(parent, name);
  // The element's presence switches the flag on unless val says otherwise: <b/> is true, <b
  // val="0"/> is false, and an unreadable val also reads as true.
  return n && bool_attr(n, "val", true);
}

// Parses RRGGBB or AARRGGBB. Six digits are made opaque, so "FF8000" gives 0xFFFF8000, while eight
// digits keep their own alpha.
std::optional<std::uint32_t> hex_color(std::string_view s) {
  if (s.size() != 6 && s.size() != 8) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  // from_chars stops at the first character that is not a hex digit, so the end check is what
  // rejects a text such as "12345G".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return s.size() == 6 ? (0xFF000000u | v) : v;
}

// Turns the element tree of one styles part into a Styles. The order inside read() matters: the
// palette must be settled before fonts, fills and borders resolve their colours, and those tables
// and the custom number formats must be complete before the cell xfs refer to them. read() moves
// the tables out at its end, so an instance serves one read.
class StyleReader {
 public:
  StyleReader(const std::string& part, const std::vector<std::uint32_t>& theme)
      : part_(part), theme_(theme) {
    // theme_ is the reader's own copy, so filling in the default leaves the caller's vector
    // untouched.
    if (theme_.empty()) theme_.assign(default_theme.begin(), default_theme.end());
    palette_.assign(default_palette.begin(), default_palette.end());
  }

  Styles read(const pugi::xml_node root) {
    if (pugi::xml_node colors = child(root, "colors")) {
      if (pugi::xml_node indexed = child(colors, "indexedColors")) {
        std::vector<std::uint32_t> custom;
        for (pugi::xml_node c : children(indexed, "rgbColor")) {
          // An unreadable entry becomes black instead of being skipped, because dropping it would
          // shift the index of the colours after it. The mask drops the alpha: palette entries are
          // plain RGB.
          custom.push_back(hex_color(attr(c, "rgb").value()).value_or(0xFF000000u) & 0xFFFFFFu);
        }
        // An indexedColors element without entries leaves the default palette in place.
        if (!custom.empty()) palette_ = std::move(custom);
      }
    }
    // Must precede the cell xfs: code_of caches its answer per id, so a custom code added later
    // would not be seen for an id already resolved.
    read_num_fmts(child(root, "numFmts"));
    for (pugi::xml_node n : children(child(root, "fonts"), "font")) {
      fonts_.push_back(read_font(n));
    }
    for (pugi::xml_node n : children(child(root, "fills"), "fill")) {
      fills_.push_back(read_fill(n));
    }
    for (pugi::xml_node n : children(child(root, "borders"), "border")) {
      borders_.push_back(read_border(n));
    }
    std::map<std::int64_t, NamedStyle> named;  // cellStyleXfs index -> named style
    for (pugi::xml_node n : children(child(root, "cellStyles"), "cellStyle")) {
      auto xf = int_attr(n, "xfId");
      if (!xf) continue;
      const bool hyperlink =
          int_attr(n, "builtinId") == 8 || std::string_view(attr(n, "name").value()) == "Hyperlink";
      // emplace keeps the first entry, so when two named styles give the same xfId the earlier one
      // decides.
      named.emplace(*xf, hyperlink ? NamedStyle::Hyperlink : NamedStyle::Normal);
    }
    Styles styles;
    std::size_t index = 0;
    for (pugi::xml_node n : children(child(root, "cellXfs"), "xf")) {
      Styles::Xf xf = read_xf(n, index, styles);
      // The xfId ties a cell xf to its named style. Without one, or with one that no cellStyle
      // mentions, the style stays Normal.
      if (auto id = int_attr(n, "xfId")) {
        auto it = named.find(*id);
        if (it != named.end()) xf.style = it->second;
      }
      // read_xf sets number_format through code_of, so it is a valid index into code_classes_
      // here. The class is pushed together with the xf to keep date_classes and xfs parallel.
      styles.date_classes.push_back(code_classes_[xf.number_format]);
      styles.xfs.push_back(xf);
      ++index;
    }
    // Style index 0 must exist even when the part lists no cell xfs; this entry has every index at
    // none, which format() turns into defaults.
    if (styles.xfs.empty()) {
      styles.xfs.emplace_back();
      styles.date_classes.push_back(DateClass::Number);
    }
    // Moving keeps the order of the tables, so the indexes stored in the xfs stay valid in the
    // result.
    styles.fonts = std::move(fonts_);
    styles.fills = std::move(fills_);
    styles.borders = std::move(borders_);
    styles.codes = std::move(codes_);
    return styles;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw ReadError(part_ + ": " + what); }

  void read_num_fmts(pugi::xml_node num_fmts) {
    for (pugi::xml_node n : children(num_fmts, "numFmt")) {
      auto id = int_attr(n, "numFmtId");
      // Ids that do not fit in 32 bits are skipped, unlike in num_fmt_id, which clamps them; the
      // cast on the next line therefore loses nothing.
      if (!id || *id < 0 || *id > 0xFFFFFFFF) continue;
      // Assignment through [] means that the last numFmt with a given id wins.
      custom_codes_[static_cast<std::uint32_t>(*id)] = attr(n, "formatCode").value();
    }
  }

  // The index in codes_ of number format `id`'s code, each id resolved once.
  std::uint32_t code_of(std::uint32_t id) {
    // The 0 is a placeholder, overwritten below once the new entry's index is known. The cache
    // goes by id and not by text, so two ids with equal codes get an entry each.
    const auto [it, added] = code_by_id_.try_emplace(id, 0);
    if (!added) return it->second;
    const auto custom = custom_codes_.find(id);
    std::string code = "General";
    DateClass cls = DateClass::Number;
    // The part's own code takes precedence over a built-in one: if a numFmt redefines id 14, the
    // class comes from its text and not from the id.
    if (custom != custom_codes_.end()) {
      code = custom->second;
      cls = classify_format(code);
    } else {
      // An id that is neither custom nor built in keeps "General" and counts as a plain number.
      // For built-in ids the class follows from the id alone: 15 is a Date, 45 a Time and 46
      // Elapsed.
      if (auto builtin = builtin_format_code(id)) code = std::string(*builtin);
      if (id >= 14 && id <= 17) cls = DateClass::Date;
      if ((id >= 18 && id <= 21) || id == 45 || id == 47) cls = DateClass::Time;
      if (id == 22) cls = DateClass::DateTime;
      if (id == 46) cls = DateClass::Elapsed;
    }
    codes_.push_back(std::move(code));
    // Pushed in step with codes_, since one index serves both vectors.
    code_classes_.push_back(cls);
    it->second = static_cast<std::uint32_t>(codes_.size() - 1);
    return it->second;
  }

  // The first attribute present decides, in the order auto, rgb, theme, indexed. A later one is
  // not tried when the chosen one is unusable: an unreadable rgb beside a valid theme leaves the
  // default Color. A missing element is Color::none().
  Color read_color(pugi::xml_node n) const {
    if (!n) return Color::none();
    Color color;
    if (bool_attr(n, "auto", false)) {
      color = Color::auto_color();
    } else if (pugi::xml_attribute rgb = attr(n, "rgb")) {
      if (auto v = hex_color(rgb.value())) color = Color::argb_value(*v);
    } else if (auto theme = int_attr(n, "theme")) {
      // The sign is tested before the cast, because a negative index would become a huge size_t.
      if (*theme >= 0 && static_cast<std::size_t>(*theme) < theme_.size())
        color = Color::rgb(theme_[static_cast<std::size_t>(*theme)]);
    } else if (auto indexed = int_attr(n, "indexed")) {
      // 64 and 65 are the system foreground and background: automatic colours.
      // An index past a workbook's own (shorter) palette is a standard colour.
      if (*indexed == 64 || *indexed == 65) {
        color = Color::auto_color();
      } else if (*indexed >= 0 && static_cast<std::size_t>(*indexed) < palette_.size()) {
        color = Color::rgb(palette_[static_cast<std::size_t>(*indexed)]);
      } else if (*indexed >= 0 && static_cast<std::size_t>(*indexed) < default_palette.size()) {
        color = Color::rgb(default_palette[static_cast<std::size_t>(*indexed)]);
      }
    }
    // A tint needs a concrete RGB value to work on, so automatic colours and ones left unresolved
    // pass through unchanged.
    if (color.kind == Color::Kind::Rgb) {
      if (auto tint = double_attr(n, "tint"); tint && *tint != 0.0) {
        // apply_tint works on 24 bits and returns no alpha, so the alpha is set aside and put
        // back.
        color.argb = (color.argb & 0xFF000000u) | apply_tint(color.argb & 0xFFFFFFu, *tint);
      }
    }
    return color;
  }

  Font read_font(pugi::xml_node n) const {
    Font font;
    if (pugi::xml_node name = child(n, "name")) font.name = attr(name, "val").value();
    if (pugi::xml_node sz = child(n, "sz")) font.size = double_attr(sz, "val");
    font.bold = flag_element(n, "b");
    font.italic = flag_element(n, "i");
    font.strike = flag_element(n, "strike");
    font.outline = flag_element(n, "outline");
    font.shadow = flag_element(n, "shadow");
    font.condense = flag_element(n, "condense");
    font.extend = flag_element(n, "extend");
    if (pugi::xml_node u = child(n, "u")) {
      pugi::xml_attribute val = attr(u, "val");
      // A bare <u/> means a single underline. An explicit "none" is stored as the empty string,
      // the same as having no underline.
      font.underline = val ? val.value() : "single";
      if (font.underline == "none") font.underline.clear();
    }
    if (pugi::xml_node va = child(n, "vertAlign")) {
      font.vert_align = attr(va, "val").value();
      if (font.vert_align == "baseline") font.vert_align.clear();
    }
    font.color = read_color(child(n, "color"));
    if (pugi::xml_node family = child(n, "family")) {
      // Assigned when the value fits in an int; otherwise the Font's initial family stays.
      if (auto v = small_int_attr(family, "val")) font.family = *v;
    }
    if (pugi::xml_node charset = child(n, "charset")) {
      if (auto v = small_int_attr(charset, "val")) font.charset = *v;
    }
    return font;
  }

  Fill read_fill(pugi::xml_node n) const {
    Fill fill;
    // A patternFill takes precedence: a gradientFill beside it is not read.
    if (pugi::xml_node pattern = child(n, "patternFill")) {
      fill.pattern = attr(pattern, "patternType").value();
      fill.fg = read_color(child(pattern, "fgColor"));
      fill.bg = read_color(child(pattern, "bgColor"));
      // Without a patternType the fill is none, whatever colours it gives.
    } else if (pugi::xml_node gradient = child(n, "gradientFill")) {
      Gradient g;
      g.type = attr(gradient, "type") ? attr(gradient, "type").value() : "linear";
      g.degree = double_attr(gradient, "degree").value_or(0.0);
      g.left = double_attr(gradient, "left").value_or(0.0);
      g.right = double_attr(gradient, "right").value_or(0.0);
      g.top = double_attr(gradient, "top").value_or(0.0);
      g.bottom = double_attr(gradient, "bottom").value_or(0.0);
      for (pugi::xml_node stop : children(gradient, "stop")) {
        // Stops keep their document order, and one without a readable position is placed at 0.
        g.stops.push_back(
            {double_attr(stop, "position").value_or(0.0), read_color(child(stop, "color"))});
      }
      fill.gradient = std::move(g);
    }
    return fill;
  }

  BorderSide read_side(pugi::xml_node n) const {
    BorderSide side;
    if (!n) return side;
    side.style = attr(n, "style").value();
    // "none" and a missing style both end up as the empty string, so the two compare alike.
    if (side.style == "none") side.style.clear();
    side.color = read_color(child(n, "color"));
    return side;
  }

  Border read_border(pugi::xml_node n) const {
    Border border;
    // start and end are the alternative names for left and right; they are consulted when left or
    // right is missing. If both names are missing, read_side gets a null node and returns a
    // default side.
    border.left = read_side(child(n, "left") ? child(n, "left") : child(n, "start"));
    border.right = read_side(child(n, "right") ? child(n, "right") : child(n, "end"));
    border.top = read_side(child(n, "top"));
    border.bottom = read_side(child(n, "bottom"));
    border.diagonal = read_side(child(n, "diagonal"));
    border.vertical = read_side(child(n, "vertical"));
    border.horizontal = read_side(child(n, "horizontal"));
    border.diagonal_up = bool_attr(n, "diagonalUp", false);
    border.diagonal_down = bool_attr(n, "diagonalDown", false);
    // Unlike the diagonal flags, outline is on unless the attribute turns it off.
    border.outline = bool_attr(n, "outline", true);
    return border;
  }

  // Looks up a font, fill or border id of cell xf `index`: its index in
  // `table`, or Styles::none for the default one of an empty table.
  template <class T>
  std::uint32_t pick(const std::vector<T>& table, pugi::xml_node xf, const char* id_name,
                     const char* what, std::size_t index) const {
    auto id = int_attr(xf, id_name);
    // A missing id means entry 0, if the table has one.
    if (!id) return table.empty() ? Styles::none : 0;
    if (*id < 0 || static_cast<std::size_t>(*id) >= table.size()) {
      // Id 0 is tolerated with an empty table, as it names the default. Other misses are fatal:
      // with 3 fonts, fontId 2 is returned as 2, but fontId 3 throws. This check is what lets
      // Styles::format index the tables without checking again.
      if (*id == 0 && table.empty()) return Styles::none;
      fail("cell format " + std::to_string(index) + " names " + what + " " + std::to_string(*id) +
           ", but there are " + std::to_string(table.size()));
    }
    return static_cast<std::uint32_t>(*id);
  }

  // Resolves one cell xf against the tables read so far. `styles` is passed in to collect
  // alignments, while the other shared parts stay in the reader until read() moves them out;
  // `index` serves the error messages.
  Styles::Xf read_xf(pugi::xml_node n, std::size_t index, Styles& styles) {
    Styles::Xf xf;
    xf.font = pick(fonts_, n, "fontId", "font", index);
    xf.fill = pick(fills_, n, "fillId", "fill", index);
    xf.border = pick(borders_, n, "borderId", "border", index);
    const std::uint32_t num_fmt = num_fmt_id(n);
    xf.number_format = code_of(num_fmt);
    // True for a redefined built-in id as well, since it asks whether the part has a numFmt for
    // the id and not how large the id is.
    xf.own_number_format = custom_codes_.find(num_fmt) != custom_codes_.end();
    if (pugi::xml_node a = child(n, "alignment")) {
      Alignment al;
      al.horizontal = attr(a, "horizontal").value();
      // The default names are stored as empty strings, so that an alignment spelling them out
      // equals one that omits them and can share its entry.
      if (al.horizontal == "general") al.horizontal.clear();
      al.vertical = attr(a, "vertical").value();
      if (al.vertical == "bottom") al.vertical.clear();
      al.wrap_text = bool_attr(a, "wrapText", false);
      al.shrink_to_fit = bool_attr(a, "shrinkToFit", false);
      al.text_rotation = small_int_attr(a, "textRotation").value_or(0);
      al.indent = small_int_attr(a, "indent").value_or(0);
      al.relative_indent = small_int_attr(a, "relativeIndent").value_or(0);
      al.justify_last_line = bool_attr(a, "justifyLastLine", false);
      al.reading_order = small_int_attr(a, "readingOrder").value_or(0);
      // xfs in a row often align alike: those share the entry
      if (styles.alignments.empty() || !(styles.alignments.back() == al))
        styles.alignments.push_back(std::move(al));
      xf.alignment = static_cast<std::uint32_t>(styles.alignments.size() - 1);
    }
    if (pugi::xml_node p = child(n, "protection")) {
      // Cells are locked unless the element says otherwise, while hidden has to be asked for.
      xf.protection.locked = bool_attr(p, "locked", true);
      xf.protection.hidden = bool_attr(p, "hidden", false);
    }
    return xf;
  }

  // A reference used in error messages: the caller's string must outlive the reader.
  const std::string& part_;
  std::vector<std::uint32_t> theme_;
  std::vector<std::uint32_t> palette_;
  std::map<std::uint32_t, std::string> custom_codes_;
  std::map<std::uint32_t, std::uint32_t> code_by_id_;  // number format id -> index in codes_
  std::vector<std::string> codes_;
  std::vector<DateClass> code_classes_;  // by index in codes_
  std::vector<Font> fonts_;
  std::vector<Fill> fills_;
  std::vector<Border> borders_;
};

}  // namespace

// Converts to hue, saturation and lightness, moves the lightness, and converts back. Red 0xFF0000
// has lightness 0.5; a tint of 0.5 raises it to 0.75 and gives 0xFF8080, and a tint of -0.5 lowers
// it to 0.25 and gives 0x800000.
std::uint32_t apply_tint(std::uint32_t rgb, double tint) {
  const double r = ((rgb >> 16) & 0xFF) / 255.0;
  const double g = ((rgb >> 8) & 0xFF) / 255.0;
  const double b = (rgb & 0xFF) / 255.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  double h = 0.0, s = 0.0, l = (max + min) / 2.0;
  const double delta = max - min;
  // Greys have no spread between channels: hue and saturation stay 0, which also avoids dividing
  // by zero.
  if (delta > 0.0) {
    s = l < 0.5 ? delta / (max + min) : delta / (2.0 - max - min);
    if (max == r) {
      // The added 6 keeps the hue from going negative when blue exceeds green: 0xFF0080 gives
      // about 5.5 sixths instead of -0.5.
      h = (g - b) / delta + (g < b ? 6.0 : 0.0);
    } else if (max == g) {
      h = (b - r) / delta + 2.0;
    } else {
      h = (r - g) / delta + 4.0;
    }
    h /= 6.0;
  }
  tint = std::clamp(tint, -1.0, 1.0);
  // A negative tint scales the lightness towards 0, a positive one moves it towards 1 by that
  // share of the remaining distance. -1 therefore gives black and 1 gives white.
  l = tint < 0.0 ? l * (1.0 + tint) : l * (1.0 - tint) + tint;
  auto hue = [](double p, double q, double t) {
    // The callers pass the hue shifted by a third either way, so it can leave 0..1 by less than
    // one turn and a single wrap is enough.
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (t < 1.0 / 6.0) return p + (q - p) * 6.0 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3.0) return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
  };
  // With no saturation the channels all equal the lightness: black with a tint of 0.5 becomes
  // 0x808080.
  double r2 = l, g2 = l, b2 = l;
  if (s > 0.0) {
    const double q = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
    const double p = 2.0 * l - q;
    r2 = hue(p, q, h + 1.0 / 3.0);
    g2 = hue(p, q, h);
    b2 = hue(p, q, h - 1.0 / 3.0);
  }
  auto byte = [](double v) {
    // Rounds to nearest, so 127.5 becomes 128. The bounds are long literals because std::clamp
    // needs the type that lround returns.
    return static_cast<std::uint32_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
  };
  return (byte(r2) << 16) | (byte(g2) << 8) | byte(b2);
}

std::vector<std::uint32_t> read_theme_colors(const std::string& part, const std::string& xml) {
  std::vector<std::uint32_t> colors;
  if (xml.empty()) return {default_theme.begin(), default_theme.end()};
  pugi::xml_document doc = parse_document(part, xml, Vocabulary::DrawingML);
  pugi::xml_node scheme = child(child(doc.document_element(), "themeElements"), "clrScheme");
  std::map<std::string, std::uint32_t, std::less<>> by_name;
  for (pugi::xml_node c : scheme.children()) {
    std::uint32_t value = 0;
    // srgbClr states the colour itself; for a sysClr the colour is taken from its lastClr
    // attribute. An unreadable value in either gives black, not the default theme's colour.
    if (pugi::xml_node srgb = child(c, "srgbClr")) {
      value = hex_color(attr(srgb, "val").value()).value_or(0) & 0xFFFFFFu;
    } else if (pugi::xml_node sys = child(c, "sysClr")) {
      value = hex_color(attr(sys, "lastClr").value()).value_or(0) & 0xFFFFFFu;
    }
    by_name[c.name()] = value;
  }
  // Theme colour indexes name light 1 first, then dark 1 (lt1 and dk1 swap
  // places); a colour the scheme leaves out is the default theme's.
  std::size_t index = 0;
  // The names are in the same order as default_theme, so `index` has to advance for found and
  // missing names alike. The result has twelve entries.
  for (const char* name : {"lt1", "dk1", "lt2", "dk2", "accent1", "accent2", "accent3", "accent4",
                           "accent5", "accent6", "hlink", "folHlink"}) {
    auto it = by_name.find(name);
    colors.push_back(it != by_name.end() ? it->second : default_theme[index]);
    ++index;
  }
  return colors;
}

CellFormat Styles::format(std::size_t index) const {
  // at() throws std::out_of_range for a bad index. The look-ups below are unchecked and rely on
  // the indexes that read_xf stored; none leaves the CellFormat's own default in place.
  const Xf& xf = xfs.at(index);
  CellFormat format;
  if (xf.font != none) format.font = fonts[xf.font];
  if (xf.fill != none) format.fill = fills[xf.fill];
  if (xf.border != none) format.border = borders[xf.border];
  if (xf.number_format != none) format.number_format = codes[xf.number_format];
  if (xf.alignment != none) format.alignment = alignments[xf.alignment];
  format.own_number_format = xf.own_number_format;
  format.protection = xf.protection;
  format.style = xf.style;
  return format;
}

void check_styles_size(const std::string& part, std::string_view xml,
                       std::uint64_t compressed_bytes) {
  // The floor lets a small part through however well it compresses; above it the allowance grows
  // with the compressed size.
  const std::uint64_t cap =
      std::max(styles_markup_floor, compressed_bytes * styles_markup_per_compressed_byte);
  std::uint64_t markup = 0;
  for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
    if (++markup > cap) {
      throw ReadError(part + ": more than " + std::to_string(cap) +
                      " pieces of markup in a part of " + std::to_string(compressed_bytes) +
                      " compressed bytes; refused as a zip bomb");
    }
  }
}

Styles read_styles(const std::string& part, const std::string& xml,
                   const std::vector<std::uint32_t>& theme) {
  StyleReader reader(part, theme);
  // There is nothing to parse, so the result is the same single default xf that read() falls back
  // to.
  if (xml.empty()) {
    Styles styles;
    styles.xfs.emplace_back();
    styles.date_classes.push_back(DateClass::Number);
    return styles;
  }
  // The document must stay alive during read(), because pugi nodes are handles into it.
  pugi::xml_document doc = parse_document(part, xml);
  return reader.read(doc.document_element());
}

}  // namespace tabvane::xlsx::read_detail
