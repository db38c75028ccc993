// Cell formats as the reader resolves them from styles.xml and the theme.
#include <gtest/gtest.h>

#include "xlsx/read/workbook_reader.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using test::sheet_xml;
using test::styles_xml;
using test::workbook_parts;

// The scheme lists each dark colour before its light partner, but the theme indexes used in the
// styles count the light one first: theme 0 is lt1, 1 is dk1, 2 is lt2 and 3 is dk2. From 4 on the
// two orders agree, so theme 4 is accent1 and theme 5 is accent2. Reordering elements here does
// not change which index the tests expect.
const char* const theme_xml =
    "<?xml version=\"1.0\"?><a:theme "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
    "<a:themeElements><a:clrScheme name=\"Office\">"
    "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr "
    "val=\"ED7D31\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr "
    "val=\"FFC000\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr "
    "val=\"70AD47\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr "
    "val=\"954F72\"/></a:folHlink>"
    "</a:clrScheme></a:themeElements></a:theme>";

// Everything here is addressed by zero-based position: the cell's s picks an xf in cellXfs, and
// that xf's fontId, fillId and borderId pick entries in the lists above it. The xf at 1, for
// example, joins font 1 (Meiryo), fill 2 (solid) and border 1. Inserting an entry anywhere but at
// the end of a list shifts what the tests see. Number formats are the exception, since they are
// matched by numFmtId.
const char* const styles_content =
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.000&quot;kg&quot;\"/></numFmts>"
    "<fonts count=\"3\">"
    "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme "
    "val=\"minor\"/></font>"
    "<font><b/><i val=\"0\"/><strike/><u/><vertAlign val=\"superscript\"/><sz val=\"14\"/><color "
    "theme=\"4\" tint=\"-0.249977111117893\"/>"
    "<name val=\"Meiryo\"/><charset val=\"128\"/></font>"
    "<font><u val=\"double\"/><color indexed=\"10\"/><name val=\"Arial\"/></font>"
    "</fonts>"
    "<fills count=\"4\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
    "patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFB09EB9\"/><bgColor "
    "indexed=\"64\"/></patternFill></fill>"
    "<fill><gradientFill degree=\"90\"><stop position=\"0\"><color theme=\"0\"/></stop>"
    "<stop position=\"1\"><color rgb=\"FF4472C4\"/></stop></gradientFill></fill></fills>"
    "<borders count=\"2\"><border><left/><right/><top/><bottom/><diagonal/></border>"
    "<border diagonalUp=\"1\"><left style=\"thin\"><color rgb=\"FF696969\"/></left><right "
    "style=\"medium\"><color auto=\"1\"/></right>"
    "<top style=\"dashed\"/><bottom style=\"double\"><color theme=\"5\"/></bottom><diagonal "
    "style=\"hair\"/></border></borders>"
    "<cellStyleXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\">"
    "<alignment horizontal=\"center\" vertical=\"top\" wrapText=\"1\" shrinkToFit=\"true\" "
    "textRotation=\"90\" indent=\"2\"/>"
    "<protection locked=\"0\" hidden=\"1\"/></xf>"
    "<xf numFmtId=\"4\" fontId=\"2\" fillId=\"3\" borderId=\"0\" xfId=\"1\"/>"
    "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"1\" borderId=\"0\" xfId=\"0\"><alignment "
    "vertical=\"bottom\" horizontal=\"general\"/></xf>"
    "</cellXfs>"
    "<cellStyles count=\"2\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "<cellStyle name=\"Hyperlink\" xfId=\"1\" builtinId=\"8\"/></cellStyles>";

// Each TEST_F gets a fresh fixture, so the workbook is written and loaded again for every test,
// and changes made by one cannot reach another. Tests that need other styles or no theme part use
// plain TEST and build their own package.
class ReaderStyles : public ::testing::Test {
 protected:
  void SetUp() override {
    // B1 has a style but no value, so the sheet also shows that the style of an empty cell is
    // kept.
    auto parts = workbook_parts(
        sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"3\"/></row>"),
        styles_xml(styles_content));
    parts["xl/theme/theme1.xml"] = theme_xml;
    // A package part is reached through a relationship, so adding the theme's XML alone is not
    // enough. The target is relative to the folder of the workbook part: theme/theme1.xml resolves
    // to xl/theme/theme1.xml, the key used just above.
    auto& rels = parts["xl/_rels/workbook.xml.rels"];
    // Inserting ahead of the closing tag keeps the XML well formed. The tag must be present:
    // otherwise rfind gives npos and insert throws std::out_of_range. The Id must also differ from
    // those the workbook already uses.
    rels.insert(rels.rfind("</Relationships>"), std::string("<Relationship Id=\"rId9\" Type=\"") +
                                                    test::rel_ns +
                                                    "/theme\" Target=\"theme/theme1.xml\"/>");
    wb = load_workbook(dir.write(parts));
  }
  // Members are destroyed in reverse order, so the workbook goes before the directory that holds
  // its file.
  test::TempDir dir;
  std::unique_ptr<Workbook> wb;
};

TEST_F(ReaderStyles, DefaultFormatAndOwnFormatting) {
  EXPECT_FALSE(wb->has_own_format(0));
  EXPECT_TRUE(wb->has_own_format(1));
  const CellFormat& f = wb->format(0);
  EXPECT_EQ(f.number_format, "General");
  EXPECT_EQ(f.font.name, "Calibri");  // the explicit name, not the theme's font scheme
  EXPECT_EQ(f.font.size, 11.0);
  // dk1 is a system colour, whose val is a name and not a number; the expected black is its
  // lastClr.
  EXPECT_EQ(f.font.color, Color::rgb(0x000000));  // theme 1 is dark 1
  EXPECT_EQ(f.font.family, 2);
  EXPECT_EQ(f.fill.pattern, "none");
  // A border whose sides are all empty elements compares equal to one never set.
  EXPECT_EQ(f.border, Border{});
  // Found through xfId: the xf points at entry 0 of cellStyleXfs, and the cellStyle with that same
  // xfId is Normal.
  EXPECT_EQ(f.style, NamedStyle::Normal);
  // Arguments are row then column, both counted from 1. C1 is not in the sheet at all and falls
  // back to style 0.
  EXPECT_EQ(wb->sheet(0).style_index(1, 1), 1u);
  EXPECT_EQ(wb->sheet(0).style_index(1, 2), 3u);
  EXPECT_EQ(wb->sheet(0).style_index(1, 3), 0u);
}

TEST_F(ReaderStyles, FontFillBorderAlignmentProtectionAndNumberFormat) {
  // This xf sets applyFont alone, yet its fill, border, alignment, protection and number format
  // are all expected too. The missing apply flags must not switch those off.
  const CellFormat& f = wb->format(1);
  EXPECT_EQ(f.number_format, "0.000\"kg\"");
  EXPECT_EQ(f.font.name, "Meiryo");
  EXPECT_EQ(f.font.size, 14.0);
  // An element with no val counts as on, as for b and strike, while i has val 0 and is off. In the
  // same way a bare u means a single underline.
  EXPECT_TRUE(f.font.bold);
  EXPECT_FALSE(f.font.italic);
  EXPECT_TRUE(f.font.strike);
  EXPECT_EQ(f.font.underline, "single");
  EXPECT_EQ(f.font.vert_align, "superscript");
  EXPECT_EQ(f.font.charset, 128);
  // The tint scales lightness and leaves hue and saturation alone. Accent 1 is 68, 114, 196, so
  // its lightness is (68 + 196) / 2 = 132; times 0.75 that is 99, which gives 47, 85, 151, or
  // 2F5597.
  EXPECT_EQ(f.font.color, Color::rgb(0x2F5597));  // accent 1, 25 % darker
  EXPECT_EQ(f.fill.pattern, "solid");
  // The file stores alpha first, so FFB09EB9 loses its leading FF.
  EXPECT_EQ(f.fill.fg, Color::rgb(0xB09EB9));
  EXPECT_EQ(f.fill.bg, Color::auto_color());  // indexed 64: system foreground
  EXPECT_EQ(f.border.left.style, "thin");
  EXPECT_EQ(f.border.left.color, Color::rgb(0x696969));
  EXPECT_EQ(f.border.right.style, "medium");
  EXPECT_EQ(f.border.right.color, Color::auto_color());
  EXPECT_EQ(f.border.top.style, "dashed");
  // The top side names a style but has no color element, which leaves the colour unset. That is a
  // different state from the right side, where auto is written out.
  EXPECT_FALSE(f.border.top.color.is_set());
  EXPECT_EQ(f.border.bottom.color, Color::rgb(0xED7D31));
  EXPECT_EQ(f.border.diagonal.style, "hair");
  EXPECT_TRUE(f.border.diagonal_up);
  EXPECT_FALSE(f.border.diagonal_down);
  EXPECT_EQ(f.alignment.horizontal, "center");
  EXPECT_EQ(f.alignment.vertical, "top");
  EXPECT_TRUE(f.alignment.wrap_text);
  // Booleans come in two spellings, and this one is written as true where wrapText uses 1.
  EXPECT_TRUE(f.alignment.shrink_to_fit);
  EXPECT_EQ(f.alignment.text_rotation, 90);
  EXPECT_EQ(f.alignment.indent, 2);
  EXPECT_FALSE(f.protection.locked);
  EXPECT_TRUE(f.protection.hidden);
}

TEST_F(ReaderStyles, GradientIndexedColoursNamedStyleAndDefaults) {
  const CellFormat& f = wb->format(2);
  // Id 4 is not among the numFmts, so its text comes from the built-in formats.
  EXPECT_EQ(f.number_format, "#,##0.00");
  EXPECT_EQ(f.style, NamedStyle::Hyperlink);
  EXPECT_EQ(f.font.underline, "double");
  EXPECT_EQ(f.font.color, Color::rgb(0xFF0000));  // indexed 10 of the default palette
  // ASSERT, not EXPECT, because the lines below dereference the optional. The check on the number
  // of stops guards the indexing in the same way.
  ASSERT_TRUE(f.fill.gradient.has_value());
  // The file gives only a degree; a gradient without a type is linear.
  EXPECT_EQ(f.fill.gradient->type, "linear");
  EXPECT_EQ(f.fill.gradient->degree, 90.0);
  ASSERT_EQ(f.fill.gradient->stops.size(), 2u);
  EXPECT_EQ(f.fill.gradient->stops[0].color, Color::rgb(0xFFFFFF));  // theme 0 is light 1
  EXPECT_EQ(f.fill.gradient->stops[1].position, 1.0);
  const CellFormat& g = wb->format(3);
  EXPECT_EQ(g.number_format, "mm-dd-yy");
  EXPECT_EQ(g.fill.pattern, "gray125");
  EXPECT_EQ(g.alignment, Alignment{});  // "bottom" and "general" are the defaults
  // With no protection element a cell is locked, so the default for this flag is true, unlike
  // hidden.
  EXPECT_TRUE(g.protection.locked);
}

TEST(ReaderStylesMissing, AWorkbookWithoutStylesHasTheDefaultFormatOnly) {
  test::TempDir dir;
  auto wb = load_workbook(
      dir.write(workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))));
  // Index 0 must be valid even when there is no list of formats to look it up in.
  EXPECT_EQ(wb->format(0), CellFormat{});
  EXPECT_EQ(wb->sheet(0).value(1, 1).i, 1);
}

TEST(ReaderWidths, ColumnRangesGiveEachColumnTheirWidth) {
  test::TempDir dir;
  const std::string cols =
      "<sheetFormatPr defaultRowHeight=\"15\" defaultColWidth=\"9.140625\"/>"
      "<cols><col min=\"1\" max=\"1\" width=\"5.5\" customWidth=\"1\"/>"
      "<col min=\"3\" max=\"5\" width=\"20\" hidden=\"1\"/>"
      "<col min=\"6\" max=\"6\" width=\"12\" bestFit=\"1\"/>"
      "<col min=\"7\" max=\"7\" style=\"1\"/>"
      "<col min=\"16380\" max=\"20000\" width=\"3\"/></cols>";
  auto wb = load_workbook(dir.write(workbook_parts(sheet_xml("", cols))));
  const Sheet& s = wb->sheet(0);
  EXPECT_EQ(s.column_width(1), 5.5);
  // Column 2 lies between two ranges. The answer is empty and not the sheet's default width of
  // 9.140625, so a caller can tell the two apart and has to apply the default itself.
  EXPECT_EQ(s.column_width(2), std::nullopt);
  // The range is inclusive at both ends, and neither hidden nor the missing customWidth affects
  // the width reported.
  EXPECT_EQ(s.column_width(3), 20.0);
  EXPECT_EQ(s.column_width(5), 20.0);
  EXPECT_EQ(s.column_width(6), 12.0);
  EXPECT_EQ(s.column_width(7), std::nullopt);  // no width attribute
  EXPECT_EQ(s.column_width(8), std::nullopt);
  // The last range runs to 20000 but a sheet ends at column 16384, so the range is cut there:
  // 16384 has the width and 16385 has none.
  EXPECT_EQ(s.column_width(16384), 3.0);
  EXPECT_EQ(s.column_width(16385), std::nullopt);
  EXPECT_EQ(s.column_width(0), std::nullopt);
  EXPECT_EQ(s.default_column_width(), 9.140625);

  // Saved under its own name because it shares the directory with the first workbook.
  auto plain = load_workbook(dir.write(workbook_parts(sheet_xml("")), "plain.xlsx"));
  EXPECT_EQ(plain->sheet(0).default_column_width(), std::nullopt);
}

}  // namespace
}  // namespace tabvane::xlsx

namespace tabvane::xlsx {
namespace {

TEST(ReaderStylesColours, WithoutAThemePartThemeColoursAreTheDefaultOfficeTheme) {
  std::string fonts;
  // Font k uses theme colour k, and xf k below uses font k, so format(k) shows theme colour k
  // directly. Font 12 is the extra one with a tint.
  for (int k = 0; k < 12; ++k) fonts += "<font><color theme=\"" + std::to_string(k) + "\"/></font>";
  fonts += "<font><color theme=\"4\" tint=\"0.3999755851924192\"/></font>";
  std::string xfs;
  for (int k = 0; k < 13; ++k) xfs += "<xf fontId=\"" + std::to_string(k) + "\"/>";
  test::TempDir dir;
  auto wb = load_workbook(dir.write(workbook_parts(
      sheet_xml(""), styles_xml("<fonts>" + fonts + "</fonts><cellXfs>" + xfs + "</cellXfs>"))));
  // Listed by theme index, hence light before dark in the first two pairs.
  const std::uint32_t office[] = {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
                                  0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};
  for (std::uint32_t k = 0; k < 12; ++k)
    EXPECT_EQ(wb->format(k).font.color, Color::rgb(office[k])) << k;
  // A positive tint moves lightness towards white: 132 * 0.6 + 255 * 0.4 is about 181, the
  // midpoint of 8F (143) and DC (220).
  EXPECT_EQ(wb->format(12).font.color, Color::rgb(0x8FAADC));  // accent 1, lighter 40%
}

TEST(ReaderStylesColours, AThemeThatLeavesColoursOutKeepsTheDefaultForThem) {
  auto parts = workbook_parts(
      sheet_xml(""),
      styles_xml("<fonts><font><color theme=\"4\"/></font><font><color "
                 "theme=\"5\"/></font></fonts><cellXfs><xf/><xf fontId=\"1\"/></cellXfs>"));
  // accent1 is the first and only colour in this scheme, yet it must land at index 4. Colours are
  // placed by element name, not by position.
  parts["xl/theme/theme1.xml"] =
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
      "<a:themeElements><a:clrScheme name=\"S\"><a:accent1><a:srgbClr val=\"123456\"/></a:accent1>"
      "</a:clrScheme></a:themeElements></a:theme>";
  auto& rels = parts["xl/_rels/workbook.xml.rels"];
  rels.insert(rels.rfind("</Relationships>"), std::string("<Relationship Id=\"rId9\" Type=\"") +
                                                  test::rel_ns +
                                                  "/theme\" Target=\"theme/theme1.xml\"/>");
  test::TempDir dir;
  auto wb = load_workbook(dir.write(parts));
  // The first xf has no fontId and so takes font 0, the one with theme 4.
  EXPECT_EQ(wb->format(0).font.color, Color::rgb(0x123456));
  EXPECT_EQ(wb->format(1).font.color, Color::rgb(0xED7D31));
}

TEST(ReaderStylesColours, IndexedColoursPastAShortOwnPaletteAreStandardColours) {
  test::TempDir dir;
  // The palette holds two colours, for indexes 0 and 1. Indexes 10 and 63 lie past its end and
  // fall through to the standard palette, whose last entry is 63; 64 is the system foreground, and
  // 66 belongs to nothing.
  auto wb = load_workbook(dir.write(workbook_parts(
      sheet_xml(""),
      styles_xml("<colors><indexedColors><rgbColor rgb=\"FF112233\"/><rgbColor "
                 "rgb=\"FF445566\"/></indexedColors></colors>"
                 "<fonts><font><color indexed=\"1\"/></font><font><color indexed=\"10\"/></font>"
                 "<font><color indexed=\"63\"/></font><font><color indexed=\"64\"/></font>"
                 "<font><color indexed=\"66\"/></font></fonts>"
                 "<cellXfs><xf/><xf fontId=\"1\"/><xf fontId=\"2\"/><xf fontId=\"3\"/>"
                 "<xf fontId=\"4\"/></cellXfs>"))));
  EXPECT_EQ(wb->format(0).font.color, Color::rgb(0x445566));  // the workbook's own
  EXPECT_EQ(wb->format(1).font.color, Color::rgb(0xFF0000));  // standard red
  EXPECT_EQ(wb->format(2).font.color, Color::rgb(0x333333));
  EXPECT_EQ(wb->format(3).font.color, Color::auto_color());
  EXPECT_EQ(wb->format(4).font.color, Color::none());  // no colour has that index
}

TEST(ReaderStylesFills, APatternFillWithoutATypeIsNoFill) {
  test::TempDir dir;
  // The first fill has a foreground colour but no patternType, and the colour alone must not turn
  // it into a solid fill. The second differs in naming the type and does become solid.
  auto wb = load_workbook(dir.write(workbook_parts(
      sheet_xml(""),
      styles_xml("<fills><fill><patternFill><fgColor rgb=\"FFFF0000\"/><bgColor "
                 "indexed=\"64\"/></patternFill></fill>"
                 "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/>"
                 "</patternFill></fill><fill><patternFill/></fill></fills>"
                 "<cellXfs><xf/><xf fillId=\"1\"/><xf fillId=\"2\"/></cellXfs>"))));
  EXPECT_EQ(wb->format(0).fill.pattern, "");
  EXPECT_EQ(wb->format(1).fill.pattern, "solid");
  EXPECT_EQ(wb->format(1).fill.fg, Color::rgb(0xFF0000));
  EXPECT_EQ(wb->format(2).fill.pattern, "");
}

TEST(ReaderStylesNumbers, OddNumericAttributesAreRangeChecked) {
  test::TempDir dir;
  // Each value breaks in its own way: inf and nan parse as doubles but are not finite, 1e3 is not
  // written as an integer, the family and rotation exceed 32 bits, and the last numFmtId exceeds
  // 64. A bad value costs only its own attribute, and the rest of the format still loads.
  auto wb = load_workbook(dir.write(workbook_parts(
      sheet_xml(""),
      styles_xml("<fonts><font><sz val=\"inf\"/><family val=\"99999999999\"/><charset "
                 "val=\"1e3\"/><color theme=\"4\" tint=\"nan\"/></font></fonts>"
                 "<cellXfs><xf numFmtId=\"-3\"><alignment textRotation=\"9999999999\" "
                 "indent=\" 3 \"/></xf><xf numFmtId=\"99999999999999999999\"/></cellXfs>"))));
  const CellFormat& f = wb->format(0);
  EXPECT_EQ(f.font.size, std::nullopt);
  EXPECT_EQ(f.font.family, std::nullopt);
  EXPECT_EQ(f.font.charset, std::nullopt);
  EXPECT_EQ(f.font.color, Color::rgb(0x4472C4));  // an unreadable tint is none
  EXPECT_EQ(f.number_format, "General");
  EXPECT_EQ(f.alignment.text_rotation, 0);
  // Spaces around a number are accepted, unlike trailing characters such as those in 1e3.
  EXPECT_EQ(f.alignment.indent, 3);
  EXPECT_EQ(wb->format(1).number_format, "General");
}

TEST(ReaderStylesNumbers, ACodeTheWorkbookGivesItselfIsItsOwnEvenWhereABuiltInHasItsText) {
  // Excel writes id 44 with its code; other writers give a built-in text a
  // custom id; a bare id names the built-in format (shown in the reader's locale).
  const std::string code44 =
      "_(&quot;$&quot;* #,##0.00_);_(&quot;$&quot;* \\(#,##0.00\\);_(&quot;$&quot;* "
      "&quot;-&quot;??_);_(@_)";
  test::TempDir dir;
  auto wb = load_workbook(dir.write(workbook_parts(
      sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"3\"><v>45000</v></c>"
                "<c r=\"B1\" s=\"6\"><v>45000</v></c></row>"),
      styles_xml("<numFmts><numFmt numFmtId=\"44\" formatCode=\"" + code44 +
                 "\"/><numFmt numFmtId=\"164\" formatCode=\"&quot;$&quot;#,##0.00_);"
                 "(&quot;$&quot;#,##0.00)\"/><numFmt numFmtId=\"165\" formatCode=\"mm-dd-yy\"/>"
                 "<numFmt numFmtId=\"166\" formatCode=\"\"/></numFmts>"
                 "<cellXfs><xf/><xf numFmtId=\"44\"/><xf numFmtId=\"164\"/>"
                 "<xf numFmtId=\"165\"/><xf numFmtId=\"7\"/><xf numFmtId=\"42\"/>"
                 "<xf numFmtId=\"14\"/><xf numFmtId=\"166\"/></cellXfs>"))));
  struct Case {
    std::uint32_t xf;
    std::string code;
    // Whether the code came from the workbook's numFmts and not from the built-in table.
    bool own;
  };
  // Rows 2 and 4 share one text, as do 3 and 6; only the source differs. Row 1 uses an id that is
  // also built in, but the workbook defines 44 itself, so it counts as its own. Ids 7, 42 and 14
  // are not defined there and stay built-in.
  const Case cases[] = {
      {0, "General", false},
      {1, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", true},
      {2, "\"$\"#,##0.00_);(\"$\"#,##0.00)", true},
      {3, "mm-dd-yy", true},
      {4, "\"$\"#,##0.00_);(\"$\"#,##0.00)", false},
      {5, "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)", false},
      {6, "mm-dd-yy", false},
      {7, "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wb->format(c.xf).number_format, c.code) << c.xf;
    EXPECT_EQ(wb->format(c.xf).own_number_format, c.own) << c.xf;
  }
  // These two formats differ in own_number_format alone, so equality has to include that flag.
  EXPECT_NE(wb->format(4), wb->format(2));  // one text, two meanings
  // Either way "mm-dd-yy" shows a date.
  EXPECT_EQ(wb->sheet(0).value(1, 1).kind, ValueKind::Date);
  // B1 holds the same plain 45000 as A1 but reaches its format through the bare id 14. Neither
  // cell declares a type, so the date kind can only come from the number format.
  EXPECT_EQ(wb->sheet(0).value(1, 2).kind, ValueKind::Date);
}

}  // namespace
}  // namespace tabvane::xlsx
