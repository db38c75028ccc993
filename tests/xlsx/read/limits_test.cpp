// The reader's caps on outside input: nesting depth, length of markup and
// texts, cells per sheet and workbook, column ranges; and the streamed parse
// giving the same events however its input is cut into chunks.
#include "xlsx/read/limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "xlsx/read/sheet_reader.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/xml.h"
#include "xlsx/read/zip_archive.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using test::sheet_xml;
using test::sst_xml;
using test::styles_xml;
using test::workbook_parts;

// Loads a workbook and every one of its worksheets (sheets load when first asked for).
std::unique_ptr<Workbook> load_every_sheet(const std::filesystem::path& path) {
  auto workbook = load_workbook(path);
  // The sheet returned is dropped on purpose: asking for it is what makes its part load, so a
  // ReadError in any worksheet leaves through this call. load_workbook alone would not bring such
  // an error out.
  for (std::size_t i = 0; i < workbook->sheet_count(); ++i) workbook->sheet(i);
  return workbook;
}

// The message of the ReadError that loading the parts throws ("" when they load).
std::string load_error(const test::Parts& parts) {
  // The directory is declared outside the try block, so the file written into it is there for the
  // whole load. An exception of another type than ReadError is not caught here and fails the
  // calling test.
  test::TempDir dir;
  try {
    load_every_sheet(dir.write(parts));
  } catch (const ReadError& e) {
    return e.what();
  }
  return "";
}

// Puts inner inside levels copies of the open and close tags: nested("<x>", "</x>", 2, "a") gives
// "<x><x>a</x></x>". With levels 0 the result is inner alone. An open string that holds two tags
// makes the document two elements deeper per level.
std::string nested(const std::string& open, const std::string& close, std::size_t levels,
                   const std::string& inner) {
  std::string out;
  // The exact final length, so appending 100'000 levels does not make the string grow step by
  // step.
  out.reserve((open.size() + close.size()) * levels + inner.size());
  for (std::size_t k = 0; k < levels; ++k) out += open;
  out += inner;
  for (std::size_t k = 0; k < levels; ++k) out += close;
  return out;
}

// Each case becomes a workbook of its own with one <col>. Cases with an error must fail with that
// message under the sheet's part name; the others must load, and the columns around the range's
// ends are then probed.
TEST(ReaderLimits, ColumnRangesAreCheckedBeforeUse) {
  struct Case {
    const char* col;
    const char* error;         // "" when the sheet loads
    std::int32_t first, last;  // the columns given the width 5 (none when first > last)
  };
  // Some values catch a narrowing before the clip. 4294967297 is 2^32 + 1 and would turn into
  // column 1 if cut to 32 bits, yet the range 16384..4294967297 must come out as column 16384
  // alone. The twenty-digit numbers do not fit 64 bits either, and still count as whole numbers
  // that lie outside the sheet.
  const Case cases[] = {
      {"min=\"1e130\" max=\"3\"", "column range min '1e130' is not a whole number", 0, -1},
      {"min=\"1e19\" max=\"3\"", "column range min '1e19' is not a whole number", 0, -1},
      {"min=\"9.3e18\" max=\"3\"", "column range min '9.3e18' is not a whole number", 0, -1},
      {"min=\"inf\" max=\"3\"", "column range min 'inf' is not a whole number", 0, -1},
      {"min=\"1\" max=\"nan\"", "column range max 'nan' is not a whole number", 0, -1},
      {"min=\"1.5\" max=\"3\"", "column range min '1.5' is not a whole number", 0, -1},
      {"min=\"2\" max=\"3\" width=\"inf\"", "column width 'inf' is not a number", 0, -1},
      {"min=\"2\" max=\"3\" width=\"nan\"", "column width 'nan' is not a number", 0, -1},
      // The schema's double has NaN: no width at all.
      {"min=\"2\" max=\"3\" width=\"NaN\"", "", 0, -1},
      // Whole numbers outside 1..16384 are clipped to the sheet's columns.
      {"min=\"9223372036854775807\" max=\"3\"", "", 0, -1},
      {"min=\"99999999999999999999\" max=\"99999999999999999999\"", "", 0, -1},
      {"min=\"-99999999999999999999\" max=\"2\"", "", 1, 2},
      {"min=\"0\" max=\"1\"", "", 1, 1},
      {"min=\"16384\" max=\"4294967297\"", "", 16384, 16384},
      {"min=\" 4 \" max=\"+5\"", "", 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.col);
    std::string col = std::string("<cols><col ") + c.col;
    // The default width is added only where the case names none, since an attribute given twice on
    // one element is malformed XML and would hide the error under test.
    if (std::string(c.col).find("width") == std::string::npos) col += " width=\"5\"";
    col += "/></cols>";
    test::TempDir dir;
    const auto path = dir.write(workbook_parts(sheet_xml("", col)));
    // Column ranges stand in the worksheet part, so the sheets must be loaded for the error to
    // show; hence load_every_sheet here and not load_workbook.
    if (*c.error != '\0') {
      try {
        load_every_sheet(path);
        ADD_FAILURE() << "loaded";
      } catch (const ReadError& e) {
        EXPECT_NE(std::string(e.what()).find(std::string("xl/worksheets/sheet1.xml: ") + c.error),
                  std::string::npos)
            << e.what();
      }
      continue;
    }
    auto wb = load_workbook(path);
    // The probes lie at and just beyond the ends that the cases use. For min 0 and max 1, column 1
    // has the width 5 and column 2 has none. Where first is greater than last no probe can match,
    // so all of them must read as nullopt.
    for (std::int32_t k : {1, 2, 3, 4, 5, 6, 16383, 16384}) {
      const bool given = k >= c.first && k <= c.last;
      EXPECT_EQ(wb->sheet(0).column_width(k), given ? std::optional(5.0) : std::nullopt) << k;
    }
  }
}

// Paints the random ranges one after another into a plain array, a later one over an earlier one,
// and demands that the reader answers the same for all columns.
TEST(ReaderLimits, OverlappingColumnRangesGiveTheLastRangesWidth) {
  // The seed is fixed and the engine's sequence is set by the C++ standard, so a failing round
  // comes back on the next run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    // One slot per column number, with slot 0 unused, so that a column indexes the array directly.
    std::vector<std::optional<double>> expected(65);  // columns 1..64
    std::string cols = "<cols>";
    const int count = 1 + static_cast<int>(random() % 30);
    for (int k = 0; k < count; ++k) {
      const int a = 1 + static_cast<int>(random() % 64);
      const int b = 1 + static_cast<int>(random() % 64);
      // Widths are whole numbers from 1 to 50. std::to_string writes six decimals, as in
      // "12.000000", and these read back to exactly the same double, which lets the test compare
      // with EXPECT_EQ.
      const double w = 1 + static_cast<int>(random() % 50);
      cols += "<col min=\"" + std::to_string(a) + "\" max=\"" + std::to_string(b) + "\" width=\"" +
              std::to_string(w) + "\"/>";
      // When a is greater than b this loop does nothing, so a reversed range in the file must give
      // no column a width and must not be read as b..a.
      for (int c = a; c <= b; ++c) expected[static_cast<std::size_t>(c)] = w;
    }
    cols += "</cols>";
    SCOPED_TRACE(cols);
    test::TempDir dir;
    auto wb = load_workbook(dir.write(workbook_parts(sheet_xml("", cols))));
    for (std::int32_t c = 1; c <= 64; ++c)
      EXPECT_EQ(wb->sheet(0).column_width(c), expected[static_cast<std::size_t>(c)]) << c;
    // Ranges end at 64 at the latest, so a width on column 65 would mean a range had been drawn
    // one column too far.
    EXPECT_EQ(wb->sheet(0).column_width(65), std::nullopt);
  }
}

// Covers the default width as well as the widths of single columns. The third value, 1e-400, is
// positive but smaller than any double can hold: it has to read as 0, not be refused.
TEST(ReaderLimits, NegativeWidthsReadAsZero) {
  test::TempDir dir;
  auto wb = load_workbook(dir.write(workbook_parts(
      sheet_xml("",
                "<sheetFormatPr defaultColWidth=\"-2\"/><cols><col min=\"1\" max=\"1\" "
                "width=\"-1e300\"/><col min=\"2\" max=\"2\" width=\"1e-400\"/></cols>"))));
  EXPECT_EQ(wb->sheet(0).column_width(1), 0.0);
  EXPECT_EQ(wb->sheet(0).column_width(2), 0.0);
  EXPECT_EQ(wb->sheet(0).default_column_width(), 0.0);
}

TEST(ReaderLimits, DeepNestingIsRefusedInEveryPart) {
  // Each level is two elements, so 50'000 levels nest 100'000 deep. The blocks lie where cell
  // formats are expected, which means the cap must hold on the path that unwraps fallbacks too.
  const std::string deep_fallback = nested("<mc:AlternateContent><mc:Fallback>",
                                           "</mc:Fallback></mc:AlternateContent>", 50'000, "<xf/>");
  const std::string mc =
      " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  std::string styles = styles_xml("<cellXfs>" + deep_fallback + "</cellXfs>");
  // 11 is the length of "<styleSheet", so the declaration lands right behind the element name and
  // binds the mc prefix. Without it the prefix would be unbound and the part would be malformed
  // before its depth mattered.
  styles.insert(styles.find("<styleSheet") + 11, mc);
  EXPECT_NE(load_error(workbook_parts(sheet_xml(""), styles))
                .find("xl/styles.xml: elements nest deeper than 256 levels"),
            std::string::npos);

  const std::string deep = nested("<x>", "</x>", 100'000, "");
  EXPECT_NE(load_error(workbook_parts(sheet_xml("", deep)))
                .find("xl/worksheets/sheet1.xml: elements nest deeper than 256 levels"),
            std::string::npos);
  EXPECT_NE(load_error(workbook_parts(sheet_xml(""), "", sst_xml("<si>" + deep + "</si>")))
                .find("xl/sharedStrings.xml: elements nest deeper than 256 levels"),
            std::string::npos);
  auto parts = workbook_parts(sheet_xml(""));
  // The <x> elements are spliced in ahead of the sheet list, directly into the text of the
  // workbook part.
  parts["xl/workbook.xml"].insert(parts["xl/workbook.xml"].find("<sheets>"), deep);
  EXPECT_NE(load_error(parts).find("xl/workbook.xml: elements nest deeper than 256 levels"),
            std::string::npos);

  // Within the cap, markup-compatibility blocks nested in one another give
  // their fallback's elements in document order.
  std::string shallow = styles_xml(
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts><cellXfs><xf/>" +
      nested("<mc:AlternateContent><mc:Choice><xf numFmtId=\"2\"/></mc:Choice><mc:Fallback>",
             "</mc:Fallback></mc:AlternateContent>", 100, "<xf numFmtId=\"164\"/>") +
      "<xf numFmtId=\"3\"/></cellXfs>");
  // The 100 levels give 200 elements; with styleSheet, cellXfs and the innermost xf the depth is
  // 203, below the cap of 256.
  shallow.insert(shallow.find("<styleSheet") + 11, mc);
  test::TempDir dir;
  auto wb = load_workbook(dir.write(
      workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c></row>"), shallow)));
  // Format 0 is the bare xf, format 1 the fallback's and format 2 the xf after the blocks. Had the
  // xf of a Choice been counted, format 1 would have number format 2, which is "0.00", and the
  // later ones would have moved up.
  EXPECT_EQ(wb->format(1).number_format, "0.0");
  EXPECT_EQ(wb->format(2).number_format, "#,##0");
}

TEST(ReaderLimits, OverlongMarkupAndTextsAreRefused) {
  // One byte past the cap by itself, so whatever markup encloses it is too long wherever the tag,
  // comment, instruction or reference begins.
  const std::string over(read_detail::max_xml_token_bytes + 1, 'a');
  const std::string markup =
      "a piece of markup (a tag, comment, processing instruction or reference) is "
      "longer than 4194304 bytes";
  // The styles part reports an overlong attribute in words of its own, unlike the sheet and shared
  // string parts. In the last case neither <t> passes the text cap, but 8388608 and 8388609 bytes
  // make 16777217, one more than allowed: the cap holds for the joined text of a cell, not for a
  // single run.
  const std::pair<test::Parts, std::string> cases[] = {
      {workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" x=\"" + over + "\"><v>1</v></c></row>")),
       "xl/worksheets/sheet1.xml: " + markup},
      {workbook_parts(sheet_xml("", "<" + over + "/>")), "xl/worksheets/sheet1.xml: " + markup},
      {workbook_parts(sheet_xml("", "<!--" + over + "-->")), "xl/worksheets/sheet1.xml: " + markup},
      {workbook_parts(sheet_xml("", "<?pi " + over + "?>")), "xl/worksheets/sheet1.xml: " + markup},
      {workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&" + over +
                                ";</t></is></c></row>")),
       "xl/worksheets/sheet1.xml: " + markup},
      {workbook_parts(sheet_xml(""), "", sst_xml("<si><t a='" + over + "'>x</t></si>")),
       "xl/sharedStrings.xml: " + markup},
      {workbook_parts(sheet_xml(""), styles_xml("<numFmts><numFmt numFmtId=\"164\" formatCode=\"" +
                                                over + "\"/></numFmts>")),
       "xl/styles.xml: an element name or attribute is longer than 4194304 bytes"},
      {workbook_parts(
           sheet_xml(""), "",
           sst_xml("<si><t>" + std::string(read_detail::max_text_bytes + 1, 'b') + "</t></si>")),
       "xl/sharedStrings.xml: a text is longer than 16777216 bytes"},
      {workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                std::string(read_detail::max_text_bytes / 2, 'b') + "</t><t>" +
                                std::string(read_detail::max_text_bytes / 2 + 1, 'c') +
                                "</t></is></c></row>")),
       "xl/worksheets/sheet1.xml: a text is longer than 16777216 bytes"},
  };
  for (const auto& [parts, error] : cases) {
    const std::string got = load_error(parts);
    // The message is cut to 200 characters so that one quoting the input cannot flood the test's
    // output.
    EXPECT_NE(got.find(error), std::string::npos) << error << "\n -> " << got.substr(0, 200);
  }

  // At the caps everything loads; a text longer than the markup cap is not held back.
  const std::string at(read_detail::max_xml_token_bytes - 40, '>');
  // Four times the markup cap, and exactly the text cap.
  const std::string text(read_detail::max_text_bytes, 'T');
  test::TempDir dir;
  auto wb = load_workbook(dir.write(
      workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" x=\"" + at + "\" t=\"inlineStr\"><is><t>" +
                                   text + "</t></is></c></row>",
                               "<!--" + at + "-->"))));
  // Comparing the sizes keeps a failure from printing 16 MiB of text.
  EXPECT_EQ(wb->sheet(0).value(1, 1).text.size(), text.size());
}

// Records a streamed part's events as text.
class Recorder : public read_detail::XmlHandler {
 public:
  void start(std::string_view local, const char** attrs) override {
    log += "<" + std::string(local);
    // attrs is a list of name, value, name, value that ends with a null pointer, hence the steps
    // of two. An element without attributes has the null pointer first.
    for (; *attrs != nullptr; attrs += 2) log += std::string(" ") + attrs[0] + "=" + attrs[1];
    log += ">";
  }
  void end(std::string_view local) override { log += "</" + std::string(local) + ">"; }
  // Pieces are appended with no mark between them, so a text delivered in one call or in ten
  // leaves the same log. The comparison between chunk sizes rests on this.
  void text(const char* data, std::size_t size) override { log.append(data, size); }
  std::string log;
};

// Feeds xml in pieces of chunk bytes, the last one shorter where needed: 10 bytes with chunk 4 go
// in as 4, 4 and 2. chunk must not be 0 for a non-empty xml, or pos never advances. A ReadError
// from feed or finish passes on to the caller.
std::string events(const std::string& xml, std::size_t chunk) {
  Recorder recorder;
  read_detail::XmlStream stream("part.xml", recorder);
  for (std::size_t pos = 0; pos < xml.size(); pos += chunk)
    stream.feed(xml.data() + pos, std::min(chunk, xml.size() - pos));
  stream.finish();
  return recorder.log;
}

TEST(ReaderLimits, StreamedEventsDoNotDependOnHowTheInputIsCut) {
  const std::string xml =
      "<?xml version=\"1.0\"?><!-- a > b - c -> d --><r xmlns=\"" + std::string(test::main_ns) +
      "\" a=\"x>y\" b='p\"q>'>"
      "text &amp;&lt;&#60;&#x3C; <![CDATA[ <not> ]] ]> ]]]]>more<?pi a ? > b?><e:x xmlns:e=\"u\" "
      "v = \"1\">left out<s/></e:x>&#x263A;\xE2\x98\xBA<!---->"
      "<s><![CDATA[]]></s><!--x--></r>";
  const std::string whole = events(xml, xml.size());
  // The e:x element is in another namespace and vanishes with its text and its child <s/>.
  // Comments, instructions and the xmlns declaration leave no trace. The CDATA section ends at the
  // first "]]>", so two of its last four brackets are content. References arrive decoded, &#x263A;
  // as the same three bytes as the literal character after it.
  EXPECT_EQ(whole,
            "<r a=x>y b=p\"q>>text &<<<  <not> ]] ]> ]]more\xE2\x98\xBA\xE2\x98\xBA<s></s></r>");
  // A chunk of 1 cuts between any two bytes, inside tags, references, "]]>" and the three-byte
  // character alike; the larger sizes move the cuts around.
  for (std::size_t chunk = 1; chunk <= 17; ++chunk) EXPECT_EQ(events(xml, chunk), whole) << chunk;
  // Malformed input is refused however it comes.
  for (std::size_t chunk : {1u, 3u, 1000u}) {
    EXPECT_THROW(events("<r><!-- x --- --></r>", chunk), ReadError);
    EXPECT_THROW(events("<r a=\"1></r>", chunk), ReadError);
    EXPECT_THROW(events("<r></q>", chunk), ReadError);
    EXPECT_THROW(events("<r>a & b</r>", chunk), ReadError);
    EXPECT_THROW(events("<r>&amp</r>", chunk), ReadError);
  }
}

// Four rows with three cells each make twelve <c> elements, but the bare one in each row is not
// stored, so a sheet counts 8. read_sheet is called directly, which lets the test choose the
// budget.
TEST(ReaderLimits, CellsAreCountedPerSheetAndPerWorkbook) {
  std::string rows;
  for (int r = 1; r <= 4; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c><c/><c><f>A1</f></c></row>";
  }
  test::TempDir dir;
  const read_detail::ZipArchive zip(dir.write(workbook_parts(sheet_xml(rows))));
  const read_detail::SharedStrings sst;
  const read_detail::Styles styles = read_detail::read_styles("", "", {});
  const read_detail::SheetContext context{sst, styles, false};
  const std::string part = "xl/worksheets/sheet1.xml";
  // The cells go into a fresh SheetData on each call; what carries over from one read to the next
  // is the budget alone.
  auto read = [&](read_detail::CellBudget& budget) {
    read_detail::SheetData data;
    read_detail::read_sheet(zip, part, context, data, budget);
    return data.cell_count();
  };
  // The values are the limit per sheet, the limit per workbook and the cells used so far. The
  // first two reads fill 16 exactly, which is allowed; the third is within its sheet limit of 8
  // but finds nothing left for the workbook.
  read_detail::CellBudget roomy{8, 16, 0};
  EXPECT_EQ(read(roomy), 8u);  // the bare <c/> cells are not stored
  EXPECT_EQ(roomy.used, 8u);
  EXPECT_EQ(read(roomy), 8u);
  EXPECT_EQ(roomy.used, 16u);
  try {
    read(roomy);
    ADD_FAILURE() << "a third sheet fit in the workbook's budget";
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "xl/worksheets/sheet1.xml: more than 16 cells in the workbook");
  }
  // The workbook limit of 100 is far off, so it is the sheet limit that stops the eighth cell.
  read_detail::CellBudget tight{7, 100, 0};
  try {
    read(tight);
    ADD_FAILURE() << "eight cells fit in a budget of seven";
  } catch (const ReadError& e) {
    EXPECT_STREQ(e.what(), "xl/worksheets/sheet1.xml: more than 7 cells in one sheet");
  }
  EXPECT_EQ(read_detail::CellBudget{}.per_sheet, read_detail::max_cells_per_sheet);
}

// The texts cells hold themselves (inline strings, formula results, errors,
// dates that name no date) count their bytes against the workbook's budget,
// across its sheets; shared strings do not.
TEST(ReaderLimits, CellTextBytesAreCountedPerWorkbook) {
  const std::string rows =
      "<row r=\"1\"><c t=\"inlineStr\"><is><t>abcd</t><r><t>ef</t></r></is></c>"
      "<c t=\"str\"><f>A1</f><v>ghij</v></c><c t=\"e\"><v>#N/A</v></c>"
      "<c t=\"d\"><v>2023-02-31</v></c><c t=\"s\"><v>0</v></c></row>";
  test::TempDir dir;
  const read_detail::ZipArchive zip(dir.write(workbook_parts(sheet_xml(rows))));
  read_detail::SharedStrings sst;
  sst.add(std::string(100, 's'));
  const read_detail::Styles styles = read_detail::read_styles("", "", {});
  const read_detail::SheetContext context{sst, styles, false};
  const auto read = [&](read_detail::CellBudget& budget) {
    read_detail::SheetData data;
    read_detail::read_sheet(zip, "xl/worksheets/sheet1.xml", context, data, budget);
  };
  // The inline string's two runs "abcd" and "ef" give 6, "ghij" gives 4, "#N/A" gives 4 and the
  // impossible date "2023-02-31", kept as text, gives 10: together 24.
  const std::uint64_t one_sheet = 6 + 4 + 4 + 10;  // the shared string's 100 bytes do not count
  // With room for 24 or 47 bytes the second reading must fail; with 48 it fills the budget to the
  // last byte and must pass.
  for (const std::uint64_t room : {one_sheet, 2 * one_sheet, 2 * one_sheet - 1}) {
    SCOPED_TRACE(room);
    read_detail::CellBudget budget{100, 100, 0, room, 0};
    read(budget);
    EXPECT_EQ(budget.text_bytes_used, one_sheet);
    // Both outcomes are checked against room: getting past the read is right for 48 alone, and the
    // catch block is right for the smaller two.
    try {
      read(budget);
      EXPECT_EQ(room, 2 * one_sheet) << "a second sheet fit in too little room";
      EXPECT_EQ(budget.text_bytes_used, 2 * one_sheet);
    } catch (const ReadError& e) {
      EXPECT_LT(room, 2 * one_sheet);
      EXPECT_EQ(std::string(e.what()), "xl/worksheets/sheet1.xml: more than " +
                                           std::to_string(room) +
                                           " bytes of cell texts in the workbook");
    }
  }
  EXPECT_EQ(read_detail::CellBudget{}.text_bytes_per_workbook, std::uint64_t{512} << 20);
}

// Cell formats refer to their font, fill, border and code, each kept once:
// many formats that name long ones cost an index each, and read back whole.
TEST(ReaderLimits, CellFormatsShareWhatTheyName) {
  const std::string code(4000, '0');
  const std::string font(4000, 'F');
  std::string xfs;
  // Codes and fonts alternate with k % 2, and one format in three is centred. 1500 formats thus
  // name the 4000-byte code together with the 4000-byte font name, which would come to 12 million
  // bytes if each format held copies.
  for (int k = 0; k < 3000; ++k)
    xfs += "<xf numFmtId=\"" + std::to_string(164 + k % 2) + "\" fontId=\"" +
           std::to_string(k % 2) + "\"" +
           (k % 3 == 0 ? "><alignment horizontal=\"center\"/></xf>" : "/>");
  const std::string xml =
      styles_xml("<numFmts><numFmt numFmtId=\"164\" formatCode=\"" + code +
                 "\"/><numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
                 "<fonts><font><name val=\"" +
                 font +
                 "\"/></font><font><b/></font></fonts>"
                 "<cellXfs>" +
                 xfs + "</cellXfs>");
  const read_detail::Styles styles = read_detail::read_styles("xl/styles.xml", xml, {});
  ASSERT_EQ(styles.size(), 3000u);
  EXPECT_EQ(styles.codes.size(), 2u);
  EXPECT_EQ(styles.fonts.size(), 2u);
  // The alignment element occurs 1000 times, for k = 0, 3, up to 2997, so this bound allows one
  // entry per occurrence and none for formats without it.
  EXPECT_LE(styles.alignments.size(), 1000u);
  for (const std::size_t k : {0u, 1u, 2u, 2999u}) {
    SCOPED_TRACE(k);
    const CellFormat f = styles.format(k);
    EXPECT_EQ(f.number_format, k % 2 == 0 ? code : "yyyy-mm-dd");
    EXPECT_EQ(f.font.name, k % 2 == 0 ? std::optional<std::string>(font) : std::nullopt);
    EXPECT_EQ(f.font.bold, k % 2 == 1);
    EXPECT_EQ(f.alignment.horizontal, k % 3 == 0 ? "center" : "");
    // date_classes runs parallel to the formats: entry k tells whether format k shows a date, here
    // following from its code.
    EXPECT_EQ(styles.date_classes[k], k % 2 == 0 ? DateClass::Number : DateClass::Date);
  }
  EXPECT_THROW((void)styles.format(3000), std::out_of_range);
}

// A styles part may hold markup in proportion to its compressed bytes, or
// up to a floor that every real part stays under.
TEST(ReaderLimits, StylesMarkupIsCappedByTheCompressedBytes) {
  // The check counts pieces of markup in the raw text, so a run of '<' is enough and the input
  // need not be well-formed.
  const std::string floor_worth(read_detail::styles_markup_floor, '<');
  EXPECT_NO_THROW(read_detail::check_styles_size("xl/styles.xml", floor_worth, 10));
  // Above the floor the cap is four pieces per compressed byte: 131073 bytes allow 524292, which
  // is the floor of 524288 plus 4. Four more '<' therefore pass, and the fifth is refused further
  // down.
  EXPECT_NO_THROW(
      read_detail::check_styles_size("xl/styles.xml", floor_worth + "<<<<", (1 << 17) + 1));
  try {
    // Four times 1000 is far below the floor, so the floor is the cap and one piece beyond it is
    // refused.
    read_detail::check_styles_size("xl/styles.xml", floor_worth + "<", 1000);
    ADD_FAILURE() << "past the floor";
  } catch (const ReadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "xl/styles.xml: more than 524288 pieces of markup in a part of 1000 compressed "
              "bytes; refused as a zip bomb");
  }
  EXPECT_THROW(
      read_detail::check_styles_size("xl/styles.xml", floor_worth + "<<<<<", (1 << 17) + 1),
      ReadError);
  // Through the workbook: a small file whose styles list very many formats.
  std::string xfs;
  // These 3'000'000 bytes repeat five characters and deflate to very little, so four times the
  // compressed size stays under the floor and the floor decides. Stored uncompressed, the part
  // would be allowed about 12 million pieces.
  for (int k = 0; k < 600000; ++k) xfs += "<xf/>";
  EXPECT_NE(load_error(workbook_parts(sheet_xml(""), styles_xml("<cellXfs>" + xfs + "</cellXfs>")))
                .find("xl/styles.xml: more than 524288 pieces of markup in a part of "),
            std::string::npos);
}

}  // namespace
}  // namespace tabvane::xlsx
