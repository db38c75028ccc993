// Escaping, numbers and cell references of the XML writer.
#include "xlsx/write/xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tabvane::xlsx::write_detail::xml {
namespace {

// Checks the lowest layer of XML output: escaping of text and attribute values, number and cell
// reference formatting, and the writer that nests elements. The append functions add to a string
// the caller passes, so each case starts with an empty one. Escape cases pair one input with its
// expected form as text and as an attribute, since the two follow different rules.
struct EscapeCase {
  std::string in, text, attr;
};

TEST(XmlEscape, TextAndAttributeRules) {
  // Tab and newline are escaped only in attributes, where an XML parser would turn them into
  // spaces; a carriage return is escaped in both, as parsers change it to a newline. The length 5
  // keeps the zero byte from ending the string. Invalid UTF-8 yields one U+FFFD for each byte, so
  // the cut pair E2 87 gives two.
  const EscapeCase cases[] = {
      {"plain", "plain", "plain"},
      {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
      {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
      {"tab\tline\nend", "tab\tline\nend", "tab_x0009_line_x000A_end"},
      {"cr\r", "cr_x000D_", "cr_x000D_"},
      {std::string("nul\0x", 5), "nul_x0000_x", "nul_x0000_x"},
      {"\x01\x1F", "_x0001__x001F_", "_x0001__x001F_"},
      // A literal escape sequence must survive the reader's decoding.
      {"_x0041_", "_x005F_x0041_", "_x005F_x0041_"},
      {"a_b _x12_ _xZZZZ_", "a_b _x12_ _xZZZZ_", "a_b _x12_ _xZZZZ_"},
      {"\xE2\x87\x92 \xF0\x9F\x98\x80", "\xE2\x87\x92 \xF0\x9F\x98\x80",
       "\xE2\x87\x92 \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBE", "_xFFFE_", "_xFFFE_"},
      // Bytes that are not UTF-8 (a lone continuation, an overlong form, a
      // surrogate, a cut sequence) become U+FFFD.
      {"a\x80z", "a\xEF\xBF\xBDz", "a\xEF\xBF\xBDz"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x87", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string text, attr;
    append_text(text, c.in);
    append_attr(attr, c.in);
    EXPECT_EQ(text, c.text) << "input: " << c.in;
    EXPECT_EQ(attr, c.attr) << "input: " << c.in;
  }
}

TEST(XmlEscape, PreserveOnlyForOuterBlanks) {
  EXPECT_TRUE(needs_preserve(" a"));
  EXPECT_TRUE(needs_preserve("a "));
  EXPECT_TRUE(needs_preserve("\n \xE2\x87\x92 \n"));
  EXPECT_FALSE(needs_preserve("a b"));
  EXPECT_FALSE(needs_preserve(""));
}

TEST(XmlNumbers, ShortestRoundTrip) {
  const std::pair<double, const char*> cases[] = {{0.1, "0.1"},
                                                  {1.0, "1"},
                                                  {-2.5, "-2.5"},
                                                  {1e21, "1e+21"},
                                                  {44569.041666666664, "44569.041666666664"},
                                                  {5e-324, "5e-324"}};
  for (const auto& [v, text] : cases) {
    std::string out;
    append_double(out, v);
    EXPECT_EQ(out, text);
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), v);
  }
  std::string out;
  append_int(out, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(out, "-9223372036854775808");
}

TEST(XmlRefs, CellReferencesAndRanges) {
  std::string out;
  // The row comes first. Column 16384 is 24*676 + 6*26 + 4, which gives the letters X, F and D.
  append_cell_ref(out, 1048576, 16384);
  EXPECT_EQ(out, "XFD1048576");
  EXPECT_EQ(range_ref(4, 1, 20, 25), "A4:Y20");
  // A range of one cell shrinks to a plain reference without a colon.
  EXPECT_EQ(range_ref(5, 14, 5, 14), "N5");
}

TEST(XmlWriter, NestingAttributesAndEmptyElements) {
  std::string out;
  Writer w(out);
  w.start("a");
  w.attr("x", "1&2");
  // The start tag of a stays open for attributes until content arrives; b gets none, so its end
  // makes it self-closing.
  w.start("b");
  w.end("b");
  w.start("c");
  w.attr("n", std::int64_t{-3});
  w.attr_double("d", 0.5);
  w.text("t<");
  w.end("c");
  w.text_element("t", " lead");
  w.end("a");
  EXPECT_EQ(out,
            "<a x=\"1&amp;2\"><b/><c n=\"-3\" d=\"0.5\">t&lt;</c><t xml:space=\"preserve\"> "
            "lead</t></a>");
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail::xml
