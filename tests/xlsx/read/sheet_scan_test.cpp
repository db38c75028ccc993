// The worksheet scanner against the expat parser: the same cells and errors
// for crafted markup cut in every way, and for every sheet of the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sheet_compare.h"
#include "xlsx/read/package.h"
#include "xlsx/read/styles.h"
#include "xlsx/read/zip_archive.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using read_detail::SheetXmlPath;
using test::read_through;
using test::sheet_xml;

// Three shared strings and three cell formats, the second a date format.
struct Context {
  // Filled once by the constructor and passed to each later comparison, so a cell of type s in
  // either read resolves its index against the same list.
  read_detail::SharedStrings sst;
  read_detail::Styles styles;
  // Builds the fixed surroundings the crafted sheets refer to by number. The cases depend on both
  // counts: changing either moves which indexes are in range and so which cases are refused.
  Context() {
    // The order sets the indexes: 0 is "zero", 1 is "one", 2 is "two". A cell with `<v>2</v>` is
    // therefore the last that resolves, and the case with 3 is the first index past the end.
    for (const char* s : {"zero", "one", "two"}) sst.add(s);
    // The position in cellXfs is what a cell's s attribute names: s="1" picks the second xf with
    // numFmtId 14, which makes a number a date, and s="9" is out of range with three formats. The
    // last argument is the list of theme colors, empty here because these formats use none.
    styles = read_detail::read_styles(
        "xl/styles.xml",
        test::styles_xml("<cellXfs count=\"3\"><xf numFmtId=\"0\"/>"
                         "<xf numFmtId=\"14\" applyNumberFormat=\"1\"/><xf numFmtId=\"2\"/>"
                         "</cellXfs>"),
        {});
  }
  // The false stands where the corpus test passes package.date1904, so crafted dates count in the
  // 1900 system.
  read_detail::SheetContext sheet() const { return {sst, styles, false}; }
};

// What becomes of a crafted part.
enum class Outcome { Scanned, Parsed, Refused };

struct Case {
  // Shown in the trace together with the piece size, so a failure can be told apart from the same
  // markup cut another way.
  const char* name;
  // A std::string and not a C string, because a part may hold a NUL byte: the case with
  // `std::string(1, '\0')` would otherwise arrive as an empty part.
  std::string xml;
  // Scanned means no error and the scanner reaching the end itself; Parsed means no error but the
  // expat parser finishing the part; Refused means an error, and then the path is not checked.
  Outcome outcome;
};

// Builds a sheet whose main namespace is bound to x alone. No default namespace is declared, so
// the rows passed in must write x:row, x:c and x:v themselves or declare a namespace of their own;
// plain names would belong to no namespace.
std::string prefixed(const std::string& rows) {
  return std::string("<?xml version=\"1.0\"?><x:worksheet xmlns:x=\"") + test::main_ns +
         "\"><x:sheetData>" + rows + "</x:sheetData></x:worksheet>";
}

// Puts `depth` elements inside one cell. The true nesting is deeper than the argument, since row,
// c and the elements around them count as well, which is why 250 still passes as the case at the
// limit and 260 is well past it.
std::string nested(int depth) {
  std::string open, close;
  // Opening and closing tags grow together, so the markup stays balanced for any depth: 2 gives
  // `<d><d></d></d>`, and 0 or less gives nothing. A refusal can then come from the depth alone.
  for (int k = 0; k < depth; ++k) {
    open += "<d>";
    close += "</d>";
  }
  // The value stands before the nested elements, so when the depth is accepted the cell has been
  // given its 1 and the comparison has something to check.
  return sheet_xml("<row><c r=\"A1\"><v>1</v>" + open + close + "</c></row>");
}

// Returns the table by value, so the strings put together here belong to the vector. A caller must
// keep that vector alive while it streams a case, because bytes_in_pieces refers to the xml and
// does not copy it.
std::vector<Case> cases() {
  // The bare root tag, for cases that must choose what stands before the root: a byte order mark,
  // a comment, or a declaration with another encoding.
  const std::string ws = std::string("<worksheet xmlns=\"") + test::main_ns + "\">";
  // Many cases come in pairs on both sides of a limit: `&#xd7ff;` is accepted and `&#xD800;`
  // refused, U+FFFD accepted and U+FFFE refused. The truncated cases cut at a byte count from the
  // start of the part, so a change to what sheet_xml writes in front of the rows moves the cut.
  // The one with CDATA must still be cut after the CDATA section, or it no longer tests an error
  // that follows a hand-over.
  return {
      // What the scanner reads itself.
      {"plain cells",
       sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>2</v></c><c r=\"B1\"><v>1.5</v></c>"
                 "<c r=\"C1\" s=\"1\"><v>45000.25</v></c><c r=\"D1\" t=\"b\"><v>1</v></c>"
                 "<c r=\"E1\" t=\"e\"><v>#N/A</v></c><c r=\"F1\" t=\"d\"><v>2023-02-31</v></c>"
                 "</row>"),
       Outcome::Scanned},
      {"attributes in any order, single quotes",
       sheet_xml("<row r='2'><c t='s' s='2' r='B2'><v>0</v></c><c s=\"1\" r='C2'/></row>"),
       Outcome::Scanned},
      {"white space inside tags",
       sheet_xml("<row\n r = \"1\"\t><c\tr=\"A1\"\r\n t=\"n\"  ><v >7</v ></c ></row >"),
       Outcome::Scanned},
      {"cells without position, empty and self-closing",
       sheet_xml("<row><c/><c s=\"1\"/><c t=\"s\"/><c><v></v></c><c t=\"str\"><v></v></c>"
                 "<c t=\"str\"><v/></c><c t=\"inlineStr\"/><c t=\"inlineStr\"><is/></c></row>"
                 "<row/><row><c><v> 4 </v></c></row>"),
       Outcome::Scanned},
      {"inline strings with runs, phonetic runs and xml:space",
       sheet_xml("<row><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr>"
                 "<t xml:space=\"preserve\"> a </t></r><r><t>b</t></r>"
                 "<rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\xB5</t></rPh></is></c></row>"),
       Outcome::Scanned},
      {"references in text",
       sheet_xml("<row><c r=\"A1\" t=\"inlineStr\"><is><t>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;"
                 "&#x1F600;&#9;&#13;&#10;&#0065;&#xd7ff;_x0041_</t></is></c></row>"),
       Outcome::Scanned},
      {"references and white space in attributes",
       sheet_xml("<row r=\"&#49;\"><c r=\"&#65;1\" t=\"&#x73;\" s=\" 1\n\"><v>1</v></c>"
                 "<c r=\"B1\" t=\"inlineStr\" a='&quot;&#10;\r\n\t'/></row>"),
       Outcome::Scanned},
      {"a type with a quote", sheet_xml("<row><c t='&quot;'><v>1</v></c></row>"), Outcome::Refused},
      {"namespace prefixes", prefixed("<x:row r=\"1\"><x:c r=\"A1\"><x:v>3</x:v></x:c></x:row>"),
       Outcome::Scanned},
      {"comments everywhere",
       "<?xml version=\"1.0\"?>\n<!-- before -->" + ws +
           "<sheetData><!-- a - comment --><row r=\"1\"><c r=\"A1\"><v>1<!--x-->2</v></c>"
           "<!----></row></sheetData></worksheet>\n<!-- after -->\n",
       Outcome::Scanned},
      {"line ends in text",
       sheet_xml("<row><c t=\"inlineStr\"><is><t>a\r\nb\rc\n</t></is></c></row>"),
       Outcome::Scanned},
      {"UTF-8 text",
       sheet_xml("<row><c t=\"inlineStr\"><is><t>\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 "
                 "\xC3\xA9 \xEF\xBF\xBD</t></is></c></row>"),
       Outcome::Scanned},
      {"column widths and default width",
       sheet_xml("<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>",
                 "<sheetFormatPr defaultColWidth=\"9.5\"/><cols><col min=\"1\" max=\"3\" "
                 "width=\"12.5\"/><col min='5' max='5' width='20' hidden='1'/></cols>"),
       Outcome::Scanned},
      {"byte order mark, no declaration",
       "\xEF\xBB\xBF" + ws + "<sheetData><row><c><v>1</v></c></row></sheetData></worksheet>",
       Outcome::Scanned},
      {"declaration with single quotes and standalone",
       "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\r\n" + ws +
           "<sheetData><row><c><v>1</v></c></row></sheetData></worksheet>\r\n",
       Outcome::Scanned},
      {"formulas",
       sheet_xml("<row><c r=\"A1\"><f>SUM(B1:B2)&gt;0</f><v>3</v></c>"
                 "<c r=\"B1\"><f t=\"shared\" si=\"0\"/></c><c r=\"C1\" t=\"str\">"
                 "<f>\"a\"</f><v>a</v></c></row>"),
       Outcome::Scanned},
      {"alternate content",
       sheet_xml("<mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice Requires=\"x14\">"
                 "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></mc:Choice><mc:Fallback>"
                 "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row></mc:Fallback>"
                 "</mc:AlternateContent>"),
       Outcome::Scanned},
      {"cells out of order",
       sheet_xml("<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"A2\"><v>2</v>"
                 "</c></row><row r=\"1\"><c r=\"B2\"><v>3</v></c></row>"),
       Outcome::Scanned},
      {"nesting to the limit", nested(250), Outcome::Scanned},
      {"a name outside ASCII", sheet_xml("<row><c r=\"A1\"><v>1</v><\xC3\xA9/></c></row>"),
       Outcome::Parsed},
      {"CDATA", sheet_xml("<row><c t=\"inlineStr\"><is><t><![CDATA[a<b]]></t></is></c></row>"),
       Outcome::Parsed},
      {"processing instructions",
       "<?xml version=\"1.0\"?><?before?>" + ws +
           "<sheetData><row><?pi x?><c><v>1<?pi-2 a?b - c\r\n?>2</v></c></row></sheetData>"
           "</worksheet><?xml-stylesheet href=\"a\"?>\n<?after ?>",
       Outcome::Scanned},
      {"a processing instruction named XML", sheet_xml("<row><?XmL x?></row>"), Outcome::Refused},
      {"a processing instruction with ? after its name", sheet_xml("<row><?pi?x?></row>"),
       Outcome::Refused},
      {"a processing instruction with a prefix", sheet_xml("<row><?p:i x?></row>"),
       Outcome::Refused},
      {"encoding other than UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + ws +
           "<sheetData><row><c t=\"inlineStr\"><is><t>\xE9</t></is></c></row></sheetData>"
           "</worksheet>",
       Outcome::Parsed},
      {"reference written &#X", sheet_xml("<row><c><v>&#X31;</v></c></row>"), Outcome::Refused},
      // Malformed parts and errors of the content: the parser's message.
      {"DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE worksheet>" + ws + "</worksheet>",
       Outcome::Refused},
      {"undefined entity", sheet_xml("<row><c><v>&nbsp;</v></c></row>"), Outcome::Refused},
      {"invalid UTF-8", sheet_xml("<row><c t=\"inlineStr\"><is><t>\xC3\x28</t></is></c></row>"),
       Outcome::Refused},
      {"surrogate in UTF-8", sheet_xml("<row><c><v>\xED\xA0\x80</v></c></row>"), Outcome::Refused},
      {"U+FFFE", sheet_xml("<row><c><v>\xEF\xBF\xBE</v></c></row>"), Outcome::Refused},
      {"]]> in text", sheet_xml("<row><c><v>]]]></v></c></row>"), Outcome::Refused},
      {"mismatched tags", sheet_xml("<row><c><v>1</c></v></row>"), Outcome::Refused},
      {"duplicate attribute", sheet_xml("<row><c r=\"A1\" r=\"A1\"/></row>"), Outcome::Refused},
      {"< in an attribute", sheet_xml("<row><c r=\"A<1\"/></row>"), Outcome::Refused},
      {"attributes without space", sheet_xml("<row><c r=\"A1\"s=\"1\"/></row>"), Outcome::Refused},
      {"reference to NUL", sheet_xml("<row><c><v>&#0;</v></c></row>"), Outcome::Refused},
      {"reference to a surrogate", sheet_xml("<row><c><v>&#xD800;</v></c></row>"),
       Outcome::Refused},
      {"control character", sheet_xml("<row><c><v>\x01</v></c></row>"), Outcome::Refused},
      {"truncated", sheet_xml("<row><c><v>1</v></c></row>").substr(0, 120), Outcome::Refused},
      {"junk after the root", sheet_xml("") + "<x/>", Outcome::Refused},
      {"text before the root", "x" + sheet_xml(""), Outcome::Refused},
      {"declaration not at the start", " " + sheet_xml(""), Outcome::Refused},
      {"empty part", "", Outcome::Refused},
      // A first byte the scanner does not take: the parser meets it still
      // detecting the encoding, as it does alone.
      {"a NUL byte alone", std::string(1, '\0'), Outcome::Refused},
      // Local parts that do not begin as names begin, which the parser refuses.
      {"a prefixed attribute whose local part begins with a digit",
       sheet_xml("<row><c xmlns:x=\"urn:x\" x:1t=\"0\" r=\"A1\"><v>1</v></c></row>"),
       Outcome::Refused},
      {"a prefix that begins with a digit",
       sheet_xml("<row><c xmlns:2=\"urn:x\" r=\"A1\"><v>1</v></c></row>"), Outcome::Refused},
      // A namespace holding a line end by reference, replayed to the parser
      // where the scanner stops: the error on the same line.
      {"a namespace holding a carriage return, cut off", "<t xmlns=\"&#13;\">", Outcome::Refused},
      {"comment with --", sheet_xml("<!-- a -- b -->"), Outcome::Refused},
      {"nesting past the limit", nested(260), Outcome::Refused},
      {"bad cell reference", sheet_xml("<row><c r=\"A0\"/></row>"), Outcome::Refused},
      {"style out of range", sheet_xml("<row><c r=\"A1\" s=\"9\"/></row>"), Outcome::Refused},
      {"shared string out of range", sheet_xml("<row><c t=\"s\"><v>3</v></c></row>"),
       Outcome::Refused},
      {"type with a line end", sheet_xml("<row><c t=\"s\n\"><v>1</v></c></row>"), Outcome::Refused},
      // Namespaces: elements count in SpreadsheetML only, attributes without a prefix only.
      {"xmlns:r declares a prefix, it is not r",
       sheet_xml("<row><c xmlns:r=\"zz\" r=\"A1\"><v>1</v></c></row>"), Outcome::Scanned},
      {"look-alike attributes of another namespace",
       sheet_xml("<row><c xmlns:x=\"urn:x\" x:t=\"s\" x:r=\"Z1\" r=\"A1\" t=\"inlineStr\">"
                 "<is><t>100</t></is></c><c x:r=\"B1\" xmlns:x=\"urn:x\"><v>5</v></c></row>"),
       Outcome::Scanned},
      {"look-alike elements of another namespace, with what they hold",
       sheet_xml("<row xmlns:x=\"urn:x\"><c><v>1</v><x:v>2</x:v></c><x:c r=\"Z1\"><v>5</v></x:c>"
                 "<x:row><c r=\"C1\"><v>6</v></c></x:row><c r=\"D1\" xmlns=\"urn:y\"><v>7</v></c>"
                 "<c r=\"E1\" xmlns=\"\"><v>8</v></c></row>"),
       Outcome::Scanned},
      {"the strict namespace",
       "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><sheetData><row>"
       "<c r=\"B2\"><v>1</v></c></row></sheetData></worksheet>",
       Outcome::Scanned},
      {"a prefix declared again further in",
       prefixed("<x:row xmlns:x=\"urn:x\"><x:c r=\"A1\"><x:v>3</x:v></x:c><c xmlns=\"" +
                std::string(test::main_ns) + "\" r=\"B1\"><v>4</v></c></x:row>"),
       Outcome::Scanned},
      {"an unbound prefix", sheet_xml("<row><y:c/></row>"), Outcome::Refused},
      {"an unbound attribute prefix", sheet_xml("<row><c y:r=\"A1\"/></row>"), Outcome::Refused},
      {"one attribute under two prefixes",
       sheet_xml("<row><c xmlns:a=\"u\" xmlns:b=\"u\" a:z=\"1\" b:z=\"2\"/></row>"),
       Outcome::Refused},
      {"a name with two colons", sheet_xml("<row><a:b:c xmlns:a=\"u\"/></row>"), Outcome::Refused},
      {"the xml prefix bound elsewhere", sheet_xml("<row xmlns:xml=\"u\"/>"), Outcome::Refused},
      {"a prefix undeclared", sheet_xml("<row xmlns:a=\"\"/>"), Outcome::Refused},
      // Where the scanner stops, the parser goes on: its errors name the lines of the whole part.
      {"an error after a hand-over in the middle of a text",
       sheet_xml("<row>\n<c t=\"inlineStr\"><is><t>a\r\nb<![CDATA[x]]>c</t></is></c>\r\n<c>\r"
                 "<v>&bad;</v></c></row>"),
       Outcome::Refused},
      {"cells after a hand-over",
       sheet_xml("<row r=\"1\">\r\n<c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>"
                 "<![CDATA[<]]></t></is></c><c r=\"C1\"><v>3</v></c></row>"),
       Outcome::Parsed},
      {"a document type after the root", sheet_xml("") + "\r\n<!DOCTYPE x>", Outcome::Refused},
      {"junk after the root and an instruction", sheet_xml("") + "<?pi?>\n<x/>", Outcome::Refused},
      {"a truncated part after a hand-over",
       sheet_xml("<row><c><v><![CDATA[1]]></v></c>\n<c><v>2</v></c></row>").substr(0, 170),
       Outcome::Refused},
  };
}

// Reads each case twice for every piece size, first with the parser alone as the reference and
// then starting with the scanner. Agreement is checked first, then the listed outcome, so a case
// whose two reads agree still fails if the wrong path took it.
TEST(SheetScanner, CraftedPartsReadAsTheParserReadsThemHoweverTheyAreCut) {
  // One context serves all the reads; it is const, so no case can change the strings or formats
  // that a later one sees.
  const Context context;
  for (const Case& c : cases()) {
    // Pieces of 1 byte put a boundary inside every tag, reference and multibyte character. 2, 3
    // and 7 move the boundaries to other places, 64 leaves short tokens whole, and 65536 hands
    // over a crafted part in a single piece.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::size_t{64}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      // The braces make a list with one size, which then repeats to the end of the part. The
      // function starts at the first byte on each call, so both reads below can use it. For the
      // empty part it returns without calling the sink at all.
      const auto bytes = test::bytes_in_pieces(c.xml, {piece});
      // The `{}` is a fresh cell budget. Each read needs its own, because the comparison includes
      // the budget's count afterwards and a shared one would carry the first read's cells into the
      // second.
      const auto parsed =
          read_through(bytes, "xl/worksheets/sheet1.xml", context.sheet(), {}, SheetXmlPath::Expat);
      // Where the scanner hands over, the parser goes on: the part is read once.
      int reads = 0;
      // Wraps the stream to count how often the reader asks for the part from its start. The count
      // goes up before any byte is delivered, so a pass that ends in an error is counted too.
      const read_detail::PartBytes counted = [&](const auto& sink) {
        ++reads;
        bytes(sink);
      };
      const auto scanned = read_through(counted, "xl/worksheets/sheet1.xml", context.sheet(), {},
                                        SheetXmlPath::Scanner);
      // Holds for refused parts as well: the parser has to produce its message from what the
      // scanner passes on, without asking for the bytes a second time.
      EXPECT_EQ(reads, 1);
      // An empty string means no difference, and otherwise the text itself says what differs. For
      // two failed sheets the comparison ends at the messages, so cells stored before the error
      // are not compared.
      EXPECT_EQ(test::difference(parsed, scanned, context.sst), "");
      // Checking the parser's read is enough: the comparison above has already reported it if the
      // scanner's read ended in another way.
      EXPECT_EQ(parsed.error.has_value(), c.outcome == Outcome::Refused);
      // A read that throws never assigns its path, which then keeps its initial value Expat.
      // Checking it for a refused part would say nothing about who found the error.
      if (c.outcome != Outcome::Refused) {
        EXPECT_EQ(scanned.path,
                  c.outcome == Outcome::Scanned ? SheetXmlPath::Scanner : SheetXmlPath::Expat);
      }
    }
  }
}

// The scanner and the parser could agree on a wrong reading; these values
// are known independently.
TEST(SheetScanner, ReferencesRunsAndLineEndsReadAsXmlDefines) {
  const Context context;
  // Reads rows that must be taken by the scanner to the end, and returns the result for the checks
  // on single cells.
  const auto scan = [&](const std::string& rows) {
    // Must live until the read is done, since the stream only refers to it. The returned result
    // comes after that and no longer needs the markup.
    const std::string xml = sheet_xml(rows);
    // A reference such as `&#x42;` is six bytes long, so with pieces of 5 it is split wherever it
    // starts.
    auto read = read_through(test::bytes_in_pieces(xml, {5}), "s.xml", context.sheet(), {},
                             SheetXmlPath::Scanner);
    // These are EXPECT checks because the lambda returns a value, and the ASSERT forms can only be
    // used where the function returns void.
    EXPECT_EQ(read.path, SheetXmlPath::Scanner) << rows;
    // The message is evaluated only when the check fails, which is just when the error holds a
    // value to dereference.
    EXPECT_FALSE(read.error) << *read.error;
    return read;
  };
  // Three cells: A1 with two runs and a phonetic run, B1 with its position and style written as
  // references, and C1 with a shared string index written as a reference.
  auto read = scan(
      "<row><c r=\"A1\" t=\"inlineStr\"><is><r><t xml:space=\"preserve\"> a&amp;</t></r><r><t>"
      "&#x42;&#67;&lt;\r\n&#13;</t></r><rPh><t>x</t></rPh></is></c>"
      "<c r='&#66;1' s=\"&#49;\"><v>2</v></c><c r=\"C1\" t=\"s\"><v>&#50;</v></c></row>");
  // The first run gives " a&" with its leading space, the second "BC<". The written CR LF becomes
  // a single "\n", while `&#13;` stays a "\r" because line ends are normalized before references
  // are replaced. The x of the phonetic run is left out.
  EXPECT_EQ(read.data.value(context.sst, 1, 1).text, " a&BC<\n\r");
  // `&#66;1` reads as B1, so the value lands in column 2, and `&#49;` reads as style 1, the date
  // format. Without the style the 2 would be a plain number.
  EXPECT_EQ(read.data.value(context.sst, 1, 2).kind, ValueKind::Date);
  EXPECT_EQ(read.data.style_index(1, 2), 1u);
  // `&#50;` is the digit 2, so this is the third shared string; the index is parsed after the
  // reference has been replaced.
  EXPECT_EQ(read.data.value(context.sst, 1, 3).text, "two");
}

// A part read again by the parser after the scanner gave up on it counts
// once against the package's budget of inflated bytes.
TEST(SheetScanner, APartReadAgainCountsOnceAgainstThePackageBudget) {
  const Context context;
  // The CDATA section makes the scanner hand over in the middle of a text, so both readers take
  // part in this one part.
  const std::string xml =
      sheet_xml("<row><c t=\"inlineStr\"><is><t><![CDATA[x]]></t></is></c></row>");
  test::TempDir dir;
  const auto path = dir.write({{"s.xml", xml}});
  // The budget is exactly the size of this part, so the read fits if its bytes are counted once
  // and would go over if they were counted for both readers.
  read_detail::ZipArchive zip(path, xml.size());
  read_detail::SheetData data;
  read_detail::CellBudget budget;
  // The choice of the first reader is left out, so this runs the default. The returned path shows
  // that the parser finished the part.
  EXPECT_EQ(read_detail::read_sheet(zip, "s.xml", context.sheet(), data, budget),
            SheetXmlPath::Expat);
  EXPECT_EQ(data.value(context.sst, 1, 1).text, "x");
  // Checks the count itself as well as the absence of an error: a part counted twice would give 2
  // * xml.size().
  EXPECT_EQ(zip.inflated_bytes(), xml.size());
}

// A part whose stored checksum is wrong: the error of the zip comes after
// every chunk; both paths report it.
TEST(SheetScanner, ADamagedPartGivesTheSameErrorThroughBothPaths) {
  const Context context;
  // Well-formed and without content errors, so the checksum is the one thing left that can fail.
  const std::string xml = sheet_xml("<row><c><v>1</v></c></row>");
  test::TempDir dir;
  const auto path = dir.write({{"s.xml", xml}});
  // The archive is changed and read from memory. This string must outlive both archives in the
  // loop below, which are given its pointer and size.
  std::string bytes;
  {
    // Binary mode keeps the bytes as they are on platforms that translate line ends; the block
    // closes the file before the test goes on.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The signature of a central directory header. The fields after it have fixed sizes, so the
  // checksum can be reached by an offset from here.
  const auto central = bytes.find("PK\x01\x02");
  // Has to stop the test: npos + 16 wraps around to 15, and the next line would change a byte near
  // the start of the archive instead.
  ASSERT_NE(central, std::string::npos);
  // The signature takes 4 bytes and six fields of 2 bytes follow, which puts the checksum at
  // offset 16. XOR with a nonzero value changes the byte whatever it was, for instance 0x00 to
  // 0x55, so the stored checksum is sure to differ.
  bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x55);  // the CRC-32
  std::vector<std::string> errors;
  // Expat goes first, so errors[0] is the reference message and errors[1] the one from the read
  // that starts with the scanner.
  for (const SheetXmlPath first : {SheetXmlPath::Expat, SheetXmlPath::Scanner}) {
    // A new archive, sheet and budget for each round, so nothing left by the first failed read can
    // influence the second.
    read_detail::ZipArchive zip(bytes.data(), bytes.size(), "book.xlsx");
    read_detail::SheetData data;
    read_detail::CellBudget budget;
    try {
      read_detail::read_sheet(zip, "s.xml", context.sheet(), data, budget, first);
      // Keeps one entry per round even when no error comes, so both indexes below exist. If both
      // reads accepted the part, the search for "CRC error" in "none" would fail.
      errors.emplace_back("none");
    } catch (const ReadError& e) {
      errors.emplace_back(e.what());
    }
  }
  // Without this, two equal messages about something else, such as an archive that cannot be
  // opened, would pass the comparison below.
  EXPECT_NE(errors[0].find("CRC error"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[0], errors[1]);
}

// The counterpart of cases() for shared strings, with the same meaning of the outcomes. Several
// items per part matter here: a text that is lost or split moves the index of those after it, and
// the comparison goes item by item.
std::vector<Case> strings_cases() {
  // The bare root tag, for cases that place a declaration, comment or document type of their own
  // before the root.
  const std::string sst = std::string("<sst xmlns=\"") + test::main_ns + "\">";
  using test::sst_xml;
  // The escape case mixes pairs and lone halves of surrogates, forms that are too short, and one
  // escape split over two runs, `_x00` and `41_`, which shows whether escapes are looked for
  // within a run or in the joined text. The truncated case again depends on the length of what
  // sst_xml writes in front.
  return {
      // What the scanner reads itself.
      {"plain items", sst_xml("<si><t>a</t></si><si><t/></si><si></si><si><t></t></si>"),
       Outcome::Scanned},
      {"counts on the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst xmlns=\"" +
           std::string(test::main_ns) +
           "\" count=\"2\" uniqueCount=\"2\"><si><t>a</t></si><si><t>b</t></si></sst>",
       Outcome::Scanned},
      {"rich text runs, phonetic runs and their properties",
       sst_xml("<si><r><rPr><b/><sz val=\"11\"/><rFont val=\"A&amp;B\"/></rPr>"
               "<t xml:space=\"preserve\"> a </t></r><r><t>b</t></r>"
               "<rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\xB5</t></rPh><phoneticPr fontId=\"1\"/></si>"
               "<si><t>x</t><rPh><rPh><t>y</t></rPh><t>z</t></rPh><t>w</t></si>"),
       Outcome::Scanned},
      {"references",
       sst_xml("<si><t>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1F600;&#9;&#13;&#10;&#0065;</t></si>"
               "<si><t>&amp;lt;</t></si>"),
       Outcome::Scanned},
      {"escapes",
       sst_xml("<si><t>_x000D__x005F_x0041_ _xD83D__xDE00_ _xD800_ _xDC00_ _x00e9_ _x41_ _x_</t>"
               "</si><si><r><t>_x00</t></r><r><t>41_</t></r></si>"),
       Outcome::Scanned},
      {"line ends", sst_xml("<si><t>a\r\nb\rc\n\r</t></si><si><t>\r</t></si>"), Outcome::Scanned},
      {"UTF-8 text",
       sst_xml("<si><t>\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80 \xC3\xA9 \xEF\xBF\xBD</t></si>"),
       Outcome::Scanned},
      {"text outside t and t outside si",
       sst_xml("<t>stray</t><si>loose<t>a</t>tail</si><si><r>run<t>b</t></r></si>"),
       Outcome::Scanned},
      {"namespace prefixes",
       std::string("<x:sst xmlns:x=\"") + test::main_ns +
           "\"><x:si><x:t>a</x:t></x:si><x:si><x:r><x:t>b</x:t></x:r><x:rPh><x:t>c</x:t>"
           "</x:rPh></x:si></x:sst>",
       Outcome::Scanned},
      {"look-alike elements of another namespace, with what they hold",
       sst_xml("<si><t>a</t><x:t xmlns:x=\"urn:x\">b</x:t><t xmlns=\"urn:y\">c<t>d</t></t>"
               "<x:rPh xmlns:x=\"urn:x\"/><t>e</t></si><x:si xmlns:x=\"urn:x\"><t>f</t></x:si>"
               "<si xmlns=\"\"><t>g</t></si><si><t>h</t></si>"),
       Outcome::Scanned},
      {"attributes of other namespaces",
       sst_xml("<si><t x:space=\"preserve\" xmlns:x=\"urn:x\"> a </t></si>"), Outcome::Scanned},
      {"the strict namespace",
       "<sst xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\"><si><t>a</t></si></sst>",
       Outcome::Scanned},
      {"extensions",
       sst_xml("<si><t>a</t></si><extLst><ext uri=\"{X}\"><y:z xmlns:y=\"urn:y\"><t>b</t>"
               "</y:z></ext></extLst>"),
       Outcome::Scanned},
      {"comments and processing instructions",
       "<?xml version=\"1.0\"?>\n<!-- c -->" + sst +
           "<si><t>a<!-- b -->c<?pi d?>e</t></si></sst>\n<?after?>\n",
       Outcome::Scanned},
      {"an empty table", sst_xml(""), Outcome::Scanned},
      // Handed over to the parser.
      {"CDATA", sst_xml("<si><t>a<![CDATA[<b>]]>c</t></si><si><t>d</t></si>"), Outcome::Parsed},
      {"a name outside ASCII", sst_xml("<si><t>a</t><\xC3\xA9/></si>"), Outcome::Parsed},
      {"encoding other than UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + sst + "<si><t>\xE9</t></si></sst>",
       Outcome::Parsed},
      // Refused, with the parser's message.
      {"DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE sst>" + sst + "</sst>", Outcome::Refused},
      {"an entity declaration",
       "<!DOCTYPE sst [<!ENTITY e \"x\">]>" + sst + "<si><t>&e;</t></si></sst>", Outcome::Refused},
      {"undefined entity", sst_xml("<si><t>&nbsp;</t></si>"), Outcome::Refused},
      {"invalid UTF-8", sst_xml("<si><t>\xC3\x28</t></si>"), Outcome::Refused},
      {"U+FFFF", sst_xml("<si><t>\xEF\xBF\xBF</t></si>"), Outcome::Refused},
      {"control character", sst_xml("<si><t>\x02</t></si>"), Outcome::Refused},
      {"reference to NUL", sst_xml("<si><t>&#0;</t></si>"), Outcome::Refused},
      {"]]> in text", sst_xml("<si><t>]]></t></si>"), Outcome::Refused},
      {"mismatched tags", sst_xml("<si><t>a</si></t>"), Outcome::Refused},
      {"duplicate attribute", sst_xml("<si><t a=\"1\" a=\"2\">a</t></si>"), Outcome::Refused},
      {"an unbound prefix", sst_xml("<si><y:t>a</y:t></si>"), Outcome::Refused},
      {"one attribute under two prefixes",
       sst_xml("<si xmlns:a=\"u\" xmlns:b=\"u\" a:z=\"1\" b:z=\"2\"/>"), Outcome::Refused},
      {"truncated", sst_xml("<si><t>a</t></si><si><t>b</t></si>").substr(0, 110), Outcome::Refused},
      {"junk after the root", sst_xml("<si><t>a</t></si>") + "<x/>", Outcome::Refused},
      {"empty part", "", Outcome::Refused},
      {"nesting past the limit",
       sst_xml("<si>" +
               [] {
                 // Called on the spot to build the argument: 260 r elements inside one si, all
                 // closed again, so the depth is the only thing to refuse.
                 std::string open, close;
                 for (int k = 0; k < 260; ++k) {
                   open += "<r>";
                   close += "</r>";
                 }
                 return open + close;
               }() +
               "</si>"),
       Outcome::Refused},
      {"an error after a hand-over",
       sst_xml("<si><t>a\r\n<![CDATA[x]]></t></si>\r\n<si><t>&bad;</t></si>"), Outcome::Refused},
  };
}

// The shared strings through the scanner and through the parser alone: the
// same texts in the same order, or the same error, however the part is cut.
TEST(StringsScanner, CraftedPartsReadAsTheParserReadsThemHoweverTheyAreCut) {
  // No context is needed here, since a shared strings part refers to no other part and can be read
  // on its own.
  for (const Case& c : strings_cases()) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::size_t{64}, std::size_t{1} << 16}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      // Refers to c.xml, which lives in the vector that the outer loop holds until it ends.
      const auto bytes = test::bytes_in_pieces(c.xml, {piece});
      const auto parsed =
          test::read_strings_through(bytes, "xl/sharedStrings.xml", SheetXmlPath::Expat);
      int reads = 0;
      // Counts the passes over the part as the sheet test does, so a hand-over that started the
      // stream again would show up as 2.
      const read_detail::PartBytes counted = [&](const auto& sink) {
        ++reads;
        bytes(sink);
      };
      const auto scanned =
          test::read_strings_through(counted, "xl/sharedStrings.xml", SheetXmlPath::Scanner);
      EXPECT_EQ(reads, 1);
      // Stricter on errors than the sheet comparison: when both reads fail with the same message,
      // the items stored up to that point must be equal too.
      EXPECT_EQ(test::difference(parsed, scanned), "");
      EXPECT_EQ(parsed.error.has_value(), c.outcome == Outcome::Refused);
      // A failed read leaves its path at Expat, so the path tells something only about parts that
      // were accepted.
      if (c.outcome != Outcome::Refused) {
        EXPECT_EQ(scanned.path,
                  c.outcome == Outcome::Scanned ? SheetXmlPath::Scanner : SheetXmlPath::Expat);
      }
    }
  }
}

// Both paths could agree on a wrong reading; these texts are known independently.
TEST(StringsScanner, RunsPhoneticsReferencesAndEscapesReadAsWritten) {
  // Four items: runs with a phonetic run, escapes, an empty item, and an item with a t of another
  // namespace.
  const std::string xml = test::sst_xml(
      "<si><r><rPr><b/></rPr><t xml:space=\"preserve\"> a&amp;</t></r><r><t>&#x42;&#67;&lt;"
      "\r\n&#13;</t></r><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></si>"
      "<si><t>_x000D__x005F_x0041_\xE6\x9D\xB1_xD83D__xDE00_</t></si><si/>"
      "<si><t>a</t><x:t xmlns:x=\"urn:x\">b</x:t></si>");
  // Pieces of 5 bytes split each escape, which is seven bytes long, and the longer references as
  // well.
  const auto read = test::read_strings_through(test::bytes_in_pieces(xml, {5}),
                                               "xl/sharedStrings.xml", SheetXmlPath::Scanner);
  // Stops here on an error, since the checks below index into strings that a failed read may not
  // have stored.
  ASSERT_FALSE(read.error) << *read.error;
  EXPECT_EQ(read.path, SheetXmlPath::Scanner);
  // The empty `<si/>` must count as an item. If it were skipped, there would be three, and cells
  // that name the last text by index would get the wrong one.
  ASSERT_EQ(read.strings.size(), 4u);
  // The runs join to one text: the CR LF becomes "\n", the referenced carriage return stays, and
  // the phonetic x is dropped.
  EXPECT_EQ(read.strings[0], " a&BC<\n\r");
  // `_x000D_` gives "\r". `_x005F_` gives an underscore, and the `x0041_` after it stays as
  // written, because the result is not decoded a second time. The halves D83D and DE00 combine to
  // U+1F600, which is the four bytes F0 9F 98 80 in UTF-8.
  EXPECT_EQ(read.strings[1], "\r_x0041_\xE6\x9D\xB1\xF0\x9F\x98\x80");
  EXPECT_EQ(read.strings[2], "");
  // The b stands in x:t, whose namespace is not that of the spreadsheet, so it adds nothing to the
  // text.
  EXPECT_EQ(read.strings[3], "a");
}

// A text past the limit of one text: the same error through both paths,
// wherever the pieces end.
TEST(StringsScanner, ATextPastItsLimitIsRefusedThroughBothPaths) {
  // The first run alone fills the limit exactly and the y of the second run goes one byte over, so
  // the refusal depends on adding up the runs of an item. The item before it gives both reads a
  // finished text to agree on.
  const std::string xml =
      test::sst_xml("<si><t>a</t></si><si><r><t>" + std::string(read_detail::max_text_bytes, 'x') +
                    "</t></r><r><t>y</t></r></si>");
  // 65536 is not a multiple of 4093, so the two sizes end their pieces at different places in the
  // long text.
  for (std::size_t piece : {std::size_t{1} << 16, std::size_t{4093}}) {
    const auto bytes = test::bytes_in_pieces(xml, {piece});
    const auto parsed =
        test::read_strings_through(bytes, "xl/sharedStrings.xml", SheetXmlPath::Expat);
    const auto scanned =
        test::read_strings_through(bytes, "xl/sharedStrings.xml", SheetXmlPath::Scanner);
    // Must hold before the next check, which dereferences the error.
    ASSERT_TRUE(parsed.error);
    EXPECT_NE(parsed.error->find("a text is longer than"), std::string::npos) << *parsed.error;
    // Carries the check of the message over to the scanner's read, and compares the texts stored
    // before the refusal.
    EXPECT_EQ(test::difference(parsed, scanned), "");
  }
}

#ifdef TABVANE_CORPUS_DIR
// Every sheet of every corpus workbook: the same cells and errors through
// both paths, and the scanner reads the sheets itself.
TEST(SheetScanner, EveryCorpusSheetReadsAsThroughTheParser) {
  const std::filesystem::path corpus = TABVANE_CORPUS_DIR;
  // Skips instead of failing, so a build that names a corpus directory still runs where the files
  // are not present.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  // Sheets compared, and those among them that the scanner read to the end; the checks after the
  // loop use the ratio.
  std::size_t sheets = 0, scanned = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // The comparison is exact, so a file ending in ".XLSX" is passed over as well as other kinds
    // of files.
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().string());
    // A pointer because the archive is opened inside the try block but is still needed after it to
    // stream the sheets.
    std::unique_ptr<read_detail::ZipArchive> zip;
    read_detail::Package package;
    read_detail::Styles styles;
    read_detail::SharedStrings sst;
    try {
      zip = std::make_unique<read_detail::ZipArchive>(entry.path());
      package = read_detail::read_package(*zip);
      // Stays empty for a workbook without a theme part. It has to be filled before the styles are
      // read, since they take the colors as an argument.
      std::vector<std::uint32_t> theme;
      if (!package.theme_part.empty() && zip->contains(package.theme_part))
        theme = read_detail::read_theme_colors(package.theme_part, zip->read(package.theme_part));
      // Stays empty when the workbook names no styles part or the archive lacks it; read_styles is
      // called in either case.
      std::string styles_xml;
      if (!package.styles_part.empty() && zip->contains(package.styles_part))
        styles_xml = zip->read(package.styles_part);
      styles = read_detail::read_styles(package.styles_part, styles_xml, theme);
      // Read by the parser alone, and one table serves both reads of a sheet, so a fault in the
      // strings scanner cannot show up here as a difference between sheets.
      if (!package.shared_strings_part.empty() && zip->contains(package.shared_strings_part))
        read_detail::read_shared_strings(*zip, package.shared_strings_part, sst,
                                         SheetXmlPath::Expat);
    } catch (const ReadError&) {
      continue;  // a workbook that fails before its sheets
    }
    // Made once per workbook, after the strings and styles are complete, and shared by all its
    // sheets.
    const read_detail::SheetContext context{sst, styles, package.date1904};
    for (const auto& sheet : package.sheets) {
      SCOPED_TRACE(sheet.part);
      // Streams the part from the archive anew on each call, so the two reads below each get it
      // from the beginning, in whatever pieces the archive delivers.
      const read_detail::PartBytes bytes = [&](const auto& sink) { zip->stream(sheet.part, sink); };
      const auto parsed = read_through(bytes, sheet.part, context, {}, SheetXmlPath::Expat);
      const auto read = read_through(bytes, sheet.part, context, {}, SheetXmlPath::Scanner);
      EXPECT_EQ(test::difference(parsed, read, sst), "");
      // Counts sheets that end in an error too. Those keep the path Expat and so weigh against the
      // scanner in the ratio below.
      ++sheets;
      if (read.path == SheetXmlPath::Scanner) ++scanned;
    }
  }
  // Guards against a loop that compared little or nothing, which would otherwise pass. The share
  // below is in whole numbers: 301 sheets give 301 * 9 / 10 = 270, so at least 271 must have been
  // scanned.
  EXPECT_GT(sheets, 300u);
  // The scanner takes real files itself (today all but a handful).
  EXPECT_GT(scanned, sheets * 9 / 10) << scanned << " of " << sheets << " sheets scanned";
}

// The shared strings of every corpus workbook: the same texts or errors
// through both paths, and the scanner reads the parts itself.
TEST(StringsScanner, EveryCorpusSharedStringsPartReadsAsThroughTheParser) {
  const std::filesystem::path corpus = TABVANE_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::size_t parts = 0, scanned = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".xlsx") continue;
    SCOPED_TRACE(entry.path().string());
    std::unique_ptr<read_detail::ZipArchive> zip;
    read_detail::Package package;
    // Only the archive and the package are read here. Styles and theme play no part in shared
    // strings, so a workbook whose styles fail is still compared, unlike in the sheet test.
    try {
      zip = std::make_unique<read_detail::ZipArchive>(entry.path());
      package = read_detail::read_package(*zip);
    } catch (const ReadError&) {
      continue;
    }
    // A reference into package, which lives as long as this round of the loop and so outlasts the
    // stream function that uses the name.
    const std::string& part = package.shared_strings_part;
    // A workbook may have no shared strings at all. Such a file is left out of both counts, so it
    // does not lower the scanner's share.
    if (part.empty() || !zip->contains(part)) continue;
    const read_detail::PartBytes bytes = [&](const auto& sink) { zip->stream(part, sink); };
    // Both reads store into tables of their own, so each starts empty and the indexes of the two
    // can be compared one to one.
    const auto parsed = test::read_strings_through(bytes, part, SheetXmlPath::Expat);
    const auto read = test::read_strings_through(bytes, part, SheetXmlPath::Scanner);
    EXPECT_EQ(test::difference(parsed, read), "");
    ++parts;
    if (read.path == SheetXmlPath::Scanner) ++scanned;
  }
  // Makes sure enough parts were met for the share to mean something. At 101 parts the bound is
  // 101 * 9 / 10 = 90, so 91 or more must have stayed with the scanner.
  EXPECT_GT(parts, 100u);
  EXPECT_GT(scanned, parts * 9 / 10) << scanned << " of " << parts << " parts scanned";
}
#endif

}  // namespace
}  // namespace tabvane::xlsx
