// The style table: element writers, deduplication and named styles.
#include "xlsx/write/styles.h"

#include <gtest/gtest.h>

#include "xlsx/number_formats.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx::write_detail {
namespace {

// Checks how cell formatting becomes the styles part of a workbook. Some tests compare the XML of
// one font, fill, border, alignment or protection element as an exact string, using the helper
// below to collect what a callback writes. Others feed whole formats into a style table, compare
// the indexes it returns, and then search its XML for fragments. Each of those starts with a new
// table, since custom ids and indexes depend on what was added before. The number format helpers
// are also checked directly, because they decide between built-in ids, custom ids and date
// formats.
template <typename F>
std::string emit(F&& f) {
  std::string out;
  xml::Writer w(out);
  f(w);
  return out;
}

TEST(StyleElements, Font) {
  Font bold_only;
  bold_only.bold = true;
  EXPECT_EQ(emit([&](auto& w) { write_font(w, bold_only); }), "<font><b/></font>");

  Font full;
  full.name = "Meiryo UI";
  full.size = 10.5;
  full.italic = full.strike = true;
  full.underline = "double";
  full.vert_align = "superscript";
  full.color = Color::rgb(0xC0C0C0);
  full.family = 3;
  full.charset = 128;
  EXPECT_EQ(
      emit([&](auto& w) { write_font(w, full); }),
      "<font><i/><strike/><u val=\"double\"/><vertAlign val=\"superscript\"/><sz val=\"10.5\"/>"
      "<color rgb=\"FFC0C0C0\"/><name val=\"Meiryo UI\"/><family val=\"3\"/><charset "
      "val=\"128\"/></font>");

  Font single;
  // A single underline is the default of the u element, so it is written without a val attribute,
  // while "double" above needs one.
  single.underline = "single";
  single.color = Color::auto_color();
  EXPECT_EQ(emit([&](auto& w) { write_font(w, single); }), "<font><u/><color auto=\"1\"/></font>");
}

TEST(StyleElements, Fill) {
  Fill solid{"solid", Color::rgb(0xB09EB9), Color::rgb(0xB09EB9), {}};
  EXPECT_EQ(emit([&](auto& w) { write_fill(w, solid); }),
            "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFB09EB9\"/>"
            "<bgColor rgb=\"FFB09EB9\"/></patternFill></fill>");
  // A differential solid fill shows its background colour.
  Fill fg_only{"solid", Color::argb_value(0x80112233), {}, {}};
  // The third argument asks for the differential form: the background is unset here and takes the
  // foreground's value, 80112233, with its alpha kept.
  EXPECT_EQ(emit([&](auto& w) { write_fill(w, fg_only, true); }),
            "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"80112233\"/>"
            "<bgColor rgb=\"80112233\"/></patternFill></fill>");
  EXPECT_EQ(emit([&](auto& w) { write_fill(w, Fill{}); }),
            "<fill><patternFill patternType=\"none\"/></fill>");

  Fill gradient;
  // A gradient takes the place of the pattern element. The zero in second place leaves no
  // attribute in the output, while a stop position is written even when it is 0.
  gradient.gradient = Gradient{
      "path", 0, 0.5, 0.5, 0.5, 0.5, {{0, Color::rgb(0xFFFFFF)}, {1, Color::rgb(0x4472C4)}}};
  EXPECT_EQ(
      emit([&](auto& w) { write_fill(w, gradient); }),
      "<fill><gradientFill type=\"path\" left=\"0.5\" right=\"0.5\" top=\"0.5\" bottom=\"0.5\">"
      "<stop position=\"0\"><color rgb=\"FFFFFFFF\"/></stop>"
      "<stop position=\"1\"><color rgb=\"FF4472C4\"/></stop></gradientFill></fill>");
}

TEST(StyleElements, Border) {
  Border thin;
  // Pointers let the loop change the sides themselves; the diagonal is left out and so is written
  // as an empty element.
  for (auto* s : {&thin.left, &thin.right, &thin.top, &thin.bottom})
    *s = {"thin", Color::rgb(0x696969)};
  thin.left.color = Color::none();
  EXPECT_EQ(emit([&](auto& w) { write_border(w, thin); }),
            "<border><left style=\"thin\"/><right style=\"thin\"><color rgb=\"FF696969\"/></right>"
            "<top style=\"thin\"><color rgb=\"FF696969\"/></top>"
            "<bottom style=\"thin\"><color rgb=\"FF696969\"/></bottom><diagonal/></border>");
  Border diag;
  diag.diagonal = {"dashed", Color::auto_color()};
  diag.diagonal_up = true;
  // Outline counts as on by default, so turning it off is what leaves an attribute. The four unset
  // sides still appear as empty elements.
  diag.outline = false;
  EXPECT_EQ(emit([&](auto& w) { write_border(w, diag); }),
            "<border diagonalUp=\"1\" outline=\"0\"><left/><right/><top/><bottom/>"
            "<diagonal style=\"dashed\"><color auto=\"1\"/></diagonal></border>");
}

TEST(StyleElements, AlignmentAndProtection) {
  Alignment a;
  a.horizontal = "left";
  a.vertical = "top";
  a.wrap_text = true;
  a.shrink_to_fit = true;
  a.text_rotation = 90;
  a.indent = 2;
  a.reading_order = 2;
  EXPECT_EQ(emit([&](auto& w) { write_alignment(w, a); }),
            "<alignment horizontal=\"left\" vertical=\"top\" textRotation=\"90\" wrapText=\"1\" "
            "indent=\"2\" shrinkToFit=\"1\" readingOrder=\"2\"/>");
  EXPECT_EQ(emit([&](auto& w) {
              write_protection(w, Protection{false, true});
            }),
            "<protection locked=\"0\" hidden=\"1\"/>");
}

TEST(StyleTable, DeduplicatesEveryTable) {
  StyleTable t;
  EXPECT_EQ(t.add(CellFormat{}), 0u);
  CellFormat a;
  a.font.bold = true;
  a.fill = {"solid", Color::rgb(0xC0C0C0), Color::rgb(0xC0C0C0), {}};
  a.number_format = "0.000";
  CellFormat b = a;  // same look, a separate value
  EXPECT_EQ(t.add(a), t.add(b));
  CellFormat c = a;
  c.alignment.horizontal = "left";  // same font, fill and number format, another xf
  const auto ic = t.add(c);
  EXPECT_NE(ic, t.add(a));
  // "none" and "" are the same empty fill; the default font equals font 0.
  CellFormat d;
  d.fill.pattern = "none";
  d.font.name = "Calibri";
  d.font.size = 11;
  d.font.family = 2;
  EXPECT_EQ(t.add(d), 0u);
  // Other spellings of defaults are the defaults.
  CellFormat e;
  e.font.underline = "none";
  e.font.vert_align = "baseline";
  // A side with no style draws nothing, so its colour must not make a second border entry.
  e.border.left.style = "none";
  e.border.left.color = Color::rgb(0x123456);
  e.alignment.horizontal = "general";
  e.alignment.vertical = "bottom";
  EXPECT_EQ(t.add(e), 0u);

  const std::string xml = t.xml();
  EXPECT_NE(xml.find("<fonts count=\"2\">"), std::string::npos) << xml;
  // Ids 0 and 1 are reserved for the none and gray125 fills, which readers expect there, so the
  // solid fill is the third entry.
  EXPECT_NE(xml.find("<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill>"
                     "<fill><patternFill patternType=\"gray125\"/></fill>"),
            std::string::npos)
      << xml;
  EXPECT_NE(
      xml.find("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"),
      std::string::npos)
      << xml;
  // Five formats were added after the first default, yet three entries remain: the default with d
  // and e, a with b, and c.
  EXPECT_NE(xml.find("<cellXfs count=\"3\">"), std::string::npos) << xml;
}

TEST(StyleTable, BuiltinNumberFormatsKeepTheirIds) {
  StyleTable t;
  CellFormat f;
  f.number_format = "0.00%";
  t.add(f);
  f.number_format = "mm-dd-yy";
  t.add(f);
  const std::string xml = t.xml();
  // Both codes are built in, as ids 10 and 14, so no custom code is listed and the numFmts element
  // is left out altogether.
  EXPECT_EQ(xml.find("<numFmts"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<xf numFmtId=\"10\""), std::string::npos);
  EXPECT_NE(xml.find("<xf numFmtId=\"14\""), std::string::npos);
}

TEST(StyleTable, HyperlinkStyleAlsoWithAReplacedFont) {
  StyleTable t;
  const auto plain = t.add(hyperlink_format());
  CellFormat big = hyperlink_format();
  // Replacing the font removes the underline and colour, but the format stays tied to the
  // Hyperlink named style, as the xfId of 1 below shows.
  big.font = Font{};
  big.font.size = 18;
  const auto replaced = t.add(big);
  EXPECT_NE(plain, replaced);
  const std::string xml = t.xml();
  EXPECT_NE(xml.find("<font><u/><sz val=\"11\"/><color rgb=\"FF0563C1\"/><name val=\"Calibri\"/>"
                     "<family val=\"2\"/></font>"),
            std::string::npos)
      << xml;
  EXPECT_NE(
      xml.find(
          "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\""),
      std::string::npos)
      << xml;
  // The plain link uses the same font as its named style, id 1, so no override flag is written.
  // The replaced font, id 2, needs applyFont to show that it departs from the style.
  EXPECT_NE(xml.find("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"1\"/>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"1\" "
                     "applyFont=\"1\"/>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/>"),
            std::string::npos)
      << xml;
}

TEST(StyleTable, NoHyperlinkStyleWhenUnused) {
  StyleTable t;
  const std::string xml = t.xml();
  EXPECT_EQ(xml.find("Hyperlink"), std::string::npos);
  EXPECT_NE(xml.find("<cellStyleXfs count=\"1\">"), std::string::npos);
}

TEST(StyleTable, DateKindsGetAFittingFormatUnlessTheyHaveOne) {
  StyleTable t;
  CellFormat bold;
  bold.font.bold = true;
  const auto b = t.add(bold);
  // The result is a separate entry with a date format, and asking again must find that entry
  // instead of adding another.
  const auto date = t.for_value_kind(b, ValueKind::Date);
  EXPECT_NE(date, b);
  EXPECT_EQ(t.for_value_kind(b, ValueKind::Date), date);
  EXPECT_EQ(t.for_value_kind(date, ValueKind::DateTime), date);  // already a date format
  CellFormat own;
  own.number_format = "yyyy/m/d h:mm";
  const auto o = t.add(own);
  EXPECT_EQ(t.for_value_kind(o, ValueKind::DateTime), o);
  // Index 0 is usable as a base although this test never added the default format: the table holds
  // it from the start.
  const auto time = t.for_value_kind(0, ValueKind::Time);
  const auto duration = t.for_value_kind(0, ValueKind::Duration);
  const std::string xml = t.xml();
  for (const char* code : {"yyyy-mm-dd", "hh:mm:ss"}) {
    EXPECT_NE(xml.find(std::string("formatCode=\"") + code + "\""), std::string::npos) << code;
  }
  EXPECT_NE(time, duration);
  EXPECT_NE(xml.find("<xf numFmtId=\"46\""), std::string::npos) << "[h]:mm:ss is built-in 46";
}

TEST(NumberFormats, DateTimeDetection) {
  // Letters count only where they act as codes. The d in [Red], in the quoted "day" and after a
  // backslash is not a day, whereas [h] is elapsed hours and the locale prefix [$-411] does not
  // hide the era, month and day codes after it.
  const std::pair<const char*, bool> codes[] = {
      {"General", false},
      {"0.00", false},
      {"yyyy-mm-dd", true},
      {"[h]:mm:ss", true},
      {"[Red]0.00", false},
      {"\"day\" 0", false},
      {"0\\d", false},
      {"hh:mm", true},
      {"[$-411]ggge\"年\"m\"月\"d\"日\"", true},
      {"#,##0_);[Red](#,##0)", false},
      {"@", false},
  };
  for (const auto& [code, is_date] : codes) {
    EXPECT_EQ(is_datetime_num_fmt(code), is_date) << code;
  }
}

TEST(NumberFormats, AmPmAloneKeepsTheSourceFormatForTimes) {
  // A code of only "A/P" or "AM/PM" reads as a time, so a time copied with
  // it keeps it rather than getting a fitting format of its own.
  StyleTable t;
  for (const char* code : {"A/P", "AM/PM", "am/pm"}) {
    CellFormat f;
    f.number_format = code;
    const auto xf = t.add(f);
    EXPECT_EQ(t.for_value_kind(xf, ValueKind::Time), xf) << code;
  }
  EXPECT_EQ(t.xml().find("hh:mm:ss"), std::string::npos);
}

TEST(NumberFormats, CustomCodesKeepTheirOwnIdUnlessTheBuiltInIsTheSameCode) {
  // "#,##0 ;(#,##0)" is not the code applications show for id 37
  // ("#,##0_);(#,##0)"): it must be written as a custom format.
  StyleTable t;
  CellFormat spaced;
  spaced.number_format = "#,##0 ;(#,##0)";
  t.add(spaced);
  CellFormat builtin;
  builtin.number_format = "#,##0_);(#,##0)";
  t.add(builtin);
  const std::string xml = t.xml();
  EXPECT_NE(xml.find("<numFmt numFmtId=\"164\" formatCode=\"#,##0 ;(#,##0)\"/>"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<xf numFmtId=\"37\""), std::string::npos) << xml;
  // Ids below 164 are the built-in range, with gaps that have no code. Each known code must lead
  // back to its own id, so two ids sharing one code would fail here.
  for (std::uint32_t id = 0; id < 164; ++id) {
    const auto code = builtin_format_code(id);
    if (!code) continue;
    EXPECT_EQ(builtin_num_fmt_id(*code), static_cast<int>(id)) << *code;
  }
}

TEST(NumberFormats, ACodeTheSourceGaveItselfStaysACodeAlsoWhereABuiltInHasItsText) {
  // A bare id 7 is shown in the reader's locale (yen, euros); the code as
  // written shows dollars everywhere. Both can stand in one result.
  StyleTable t;
  const std::string dollars = "\"$\"#,##0.00_);(\"$\"#,##0.00)";
  CellFormat bare;
  bare.number_format = dollars;
  CellFormat own = bare;
  // The flag is part of what makes a format distinct: the text is the same as in bare, yet the two
  // get separate entries, one with built-in id 7 and one with custom id 164.
  own.own_number_format = true;
  CellFormat own_date;
  own_date.number_format = "mm-dd-yy";
  own_date.own_number_format = true;
  const auto bare_xf = t.add(bare);
  const auto own_xf = t.add(own);
  const auto date_xf = t.add(own_date);
  EXPECT_NE(bare_xf, own_xf);
  EXPECT_EQ(t.add(own), own_xf);
  // The own date code keeps its look for a date value rather than getting a fitting format.
  EXPECT_EQ(t.for_value_kind(date_xf, ValueKind::Date), date_xf);
  CellFormat empty;  // an empty code cannot be written: General
  empty.number_format.clear();
  empty.own_number_format = true;
  // Three other formats are already in the table, so 0 can only mean that the default entry was
  // found.
  EXPECT_EQ(t.add(empty), 0u);
  const std::string xml = t.xml();
  EXPECT_NE(xml.find("<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot;"
                     "#,##0.00_);(&quot;$&quot;#,##0.00)\"/><numFmt numFmtId=\"165\" "
                     "formatCode=\"mm-dd-yy\"/></numFmts>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<xf numFmtId=\"7\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<xf numFmtId=\"164\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<xf numFmtId=\"165\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("numFmtId=\"14\""), std::string::npos) << xml;
}

TEST(StyleTable, DifferentialFormatsDeduplicated) {
  StyleTable t;
  Font bold;
  bold.bold = true;
  const Fill fill{"solid", Color::rgb(0xB09EB9), Color::rgb(0xB09EB9), {}};
  EXPECT_EQ(t.add_dxf(bold, fill), 0u);
  EXPECT_EQ(t.add_dxf(bold, fill), 0u);
  // A default font leaves no font element in the dxf, but it makes the pair different from the
  // bold one, hence index 1. These indexes are counted apart from those of cell formats.
  EXPECT_EQ(t.add_dxf(Font{}, fill), 1u);
  const std::string xml = t.xml();
  EXPECT_NE(
      xml.find("<dxfs count=\"2\"><dxf><font><b/></font><fill><patternFill patternType=\"solid\">"
               "<fgColor rgb=\"FFB09EB9\"/><bgColor rgb=\"FFB09EB9\"/></patternFill></fill></dxf>"
               "<dxf><fill>"),
      std::string::npos)
      << xml;
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
