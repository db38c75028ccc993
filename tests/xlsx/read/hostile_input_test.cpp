// Damaged and hostile packages: each is refused with an error that says what is wrong.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/zip_archive.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using test::sheet_xml;
using test::sst_xml;
using test::styles_xml;
using test::workbook_parts;

// Binary mode matters because the tests cut and patch these bytes at exact offsets. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of the ReadError that opening `path` or loading one of its
// worksheets throws ("" when everything loads).
std::string load_error(const std::filesystem::path& path) {
  // Only ReadError is turned into text; another exception leaves the function and fails the test.
  // Each sheet is asked for in turn, so an error counts whether it comes up on opening the
  // workbook or on reading a sheet.
  try {
    const auto workbook = load_workbook(path);
    for (std::size_t i = 0; i < workbook->sheet_count(); ++i) workbook->sheet(i);
  } catch (const ReadError& e) {
    return e.what();
  }
  return "";
}

// Wraps the rows in a one-sheet workbook and loads it. The style table has two cell formats, so
// s="0" and s="1" are valid and s="2" is the first index out of range. The message is returned by
// value and outlives the temporary folder.
std::string sheet_error(const std::string& rows, const std::string& sst = "") {
  test::TempDir dir;
  const auto styles = styles_xml("<cellXfs><xf/><xf/></cellXfs>");
  return load_error(dir.write(workbook_parts(sheet_xml(rows), styles, sst)));
}

// The limits are tested one step past the edge: XFE follows the last column XFD, and 1048577 the
// last row. The long run of letters and the 20-digit row number exceed what a 64-bit integer
// holds, so they must be refused and not wrap round to a valid position.
TEST(ReaderHostile, BadCellsNameTheProblem) {
  const std::pair<std::string, std::string> cases[] = {
      {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>",
       "cell reference 'XFE1' is beyond XFD1048576"},
      {"<row r=\"1\"><c r=\"A1048577\"><v>1</v></c></row>",
       "cell reference 'A1048577' is beyond XFD1048576"},
      {"<row r=\"1\"><c r=\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1\"><v>1</v></c></row>",
       "is beyond XFD1048576"},
      {"<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>", "'1A' is not a cell reference"},
      {"<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>", "'A0' is not a cell reference"},
      {"<row r=\"1\"><c r=\"A1:B2\"><v>1</v></c></row>", "'A1:B2' is not a cell reference"},
      {"<row r=\"0\"><c><v>1</v></c></row>", "row number '0' is not a row number"},
      {"<row r=\"99999999999999999999\"><c><v>1</v></c></row>", "is not a row number"},
      {"<row r=\"1048577\"><c><v>1</v></c></row>", "beyond row 1048576"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>",
       "cell A1: shared string index 1 is out of range (the workbook has 1 shared strings)"},
      {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>-1</v></c></row>",
       "shared string index '-1' is not a number"},
      {"<row r=\"1\"><c r=\"B1\" s=\"2\"><v>1</v></c></row>",
       "cell B1: style index 2 is out of range (the workbook has 2 cell formats)"},
      {"<row r=\"1\"><c r=\"B1\" s=\"x\"><v>1</v></c></row>", "style index 'x' is not a number"},
      {"<row r=\"1\"><c r=\"C1\"><v>twelve</v></c></row>", "cell C1: 'twelve' is not a number"},
      {"<row r=\"1\"><c r=\"C1\" t=\"b\"><v>2</v></c></row>", "'2' is not a truth value"},
      {"<row r=\"1\"><c r=\"C1\" t=\"q\"><v>1</v></c></row>", "unknown cell type 'q'"},
  };
  for (const auto& [rows, message] : cases) {
    // The table holds a single shared string, so index 0 is the only valid one and index 1 must
    // fail. The other cases do not use it.
    const std::string error = sheet_error(rows, sst_xml("<si><t>only</t></si>"));
    // The expected text may stand anywhere in the message, as the part name checked next is also
    // in it.
    EXPECT_NE(error.find(message), std::string::npos) << rows << "\n -> " << error;
    EXPECT_NE(error.find("xl/worksheets/sheet1.xml"), std::string::npos) << error;
  }
}

TEST(ReaderHostile, MalformedXmlIsRefusedWithPartAndLine) {
  const std::string error = sheet_error("<row r=\"1\">\n<c r=\"A1\"><v>1</v></c>\n</rowx>");
  EXPECT_NE(error.find("xl/worksheets/sheet1.xml: malformed XML at line 3"), std::string::npos)
      << error;
  test::TempDir dir;
  auto parts = workbook_parts(sheet_xml(""));
  // Here the document simply stops with two elements open, and the error must name the workbook
  // part and not the sheet.
  parts["xl/workbook.xml"] = "<workbook><sheets>";
  EXPECT_NE(load_error(dir.write(parts)).find("xl/workbook.xml: malformed XML"), std::string::npos);
}

TEST(ReaderHostile, MalformedUtf8InSmallPartsIsRefused) {
  test::TempDir dir;
  auto parts = workbook_parts(sheet_xml(""));
  std::string& workbook = parts["xl/workbook.xml"];
  const std::size_t name = workbook.find("name=\"Sheet1\"");
  ASSERT_NE(name, std::string::npos);
  // The 13 characters replaced are name="Sheet1" with both quotes. BD cannot begin a character,
  // and C3 needs a continuation byte but is followed by the quote.
  workbook.replace(name, 13, "name=\"S\xBD\xC3\"");  // a lone continuation byte, a cut lead byte
  EXPECT_NE(load_error(dir.write(parts, "name.xlsx"))
                .find("xl/workbook.xml: malformed XML: the text is not valid UTF-8"),
            std::string::npos);

  // After this assignment the reference workbook must not be used, as the string it named may be
  // gone; the part is looked up again. The offset name still holds because the fresh parts have
  // the same text.
  parts = workbook_parts(sheet_xml(""));
  parts["xl/workbook.xml"].replace(name, 13,
                                   "name=\"\xE3\x82\xB7\xE3\x83\xBC\xE3\x83\x88\"");  // シート
  EXPECT_EQ(load_error(dir.write(parts, "kana.xlsx")), "");
}

// Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1000 and d 10000,
// so the four references to d would give 40000. The expected error is about the DTD itself, so the
// refusal does not depend on how far the text would grow.
TEST(ReaderHostile, DtdsAndEntityExpansionAreRefused) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
      "\"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
      "<sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>&d;&d;&d;&d;</"
      "t></si></sst>";
  test::TempDir dir;
  const std::string sst_error =
      load_error(dir.write(workbook_parts(sheet_xml(""), "", laughs), "sst.xlsx"));
  EXPECT_NE(sst_error.find("xl/sharedStrings.xml"), std::string::npos) << sst_error;
  EXPECT_NE(sst_error.find("DTD"), std::string::npos) << sst_error;

  auto parts = workbook_parts(sheet_xml(""));
  // The entity declared here is not used anywhere: the declaration alone is enough for a refusal.
  parts["xl/workbook.xml"].insert(parts["xl/workbook.xml"].find("<workbook"),
                                  "<!DOCTYPE workbook [<!ENTITY x \"y\">]>");
  const std::string wb_error = load_error(dir.write(parts, "wb.xlsx"));
  EXPECT_NE(wb_error.find("xl/workbook.xml: a document type declaration (DTD) is not allowed"),
            std::string::npos)
      << wb_error;
  // Listing the titles is a separate way into the workbook part and has to refuse the same file.
  EXPECT_THROW(sheet_titles(dir.path() / "wb.xlsx"), ReadError);

  // An XML declaration may stand only at the very start of a document, so the one from sheet_xml
  // is cut off and written again before the DOCTYPE. The cut goes by length and needs sheet_xml to
  // begin with exactly this declaration. This DTD is an external one, without entities of its own.
  const std::string sheet_dtd =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"http://example.invalid/x.dtd\">" +
      sheet_xml("").substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size());
  EXPECT_NE(load_error(dir.write(workbook_parts(sheet_dtd), "s.xlsx")).find("DTD"),
            std::string::npos);
}

// Each step starts from fresh parts and breaks one link of the chain from package to workbook,
// relationships and sheet. The files get different names because they share one folder.
TEST(ReaderHostile, MissingPartsAreNamed) {
  test::TempDir dir;
  auto parts = workbook_parts(sheet_xml(""));
  parts.erase("xl/worksheets/sheet1.xml");
  EXPECT_NE(load_error(dir.write(parts, "a.xlsx")).find("xl/worksheets/sheet1.xml is missing"),
            std::string::npos);

  parts = workbook_parts(sheet_xml(""));
  parts.erase("xl/_rels/workbook.xml.rels");
  EXPECT_NE(load_error(dir.write(parts, "b.xlsx"))
                .find("xl/_rels/workbook.xml.rels: the part is missing"),
            std::string::npos);

  parts = workbook_parts(sheet_xml(""));
  parts.erase("xl/workbook.xml");
  EXPECT_NE(load_error(dir.write(parts, "c.xlsx")).find("no workbook part"), std::string::npos);

  parts = workbook_parts(sheet_xml(""));
  // The sheet now asks for an id that the relationships do not hold, while all the parts are
  // present.
  parts["xl/workbook.xml"].replace(parts["xl/workbook.xml"].find("rId1"), 4, "rId7");
  EXPECT_NE(load_error(dir.write(parts, "d.xlsx")).find("names relationship 'rId7'"),
            std::string::npos);

  // A shared strings part that the relationships name but the package lacks:
  // only a cell that needs a shared string fails.
  parts = workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), "",
                         sst_xml(""));
  // The missing part counts as an empty table, so even index 0 is out of range and the error is
  // that of the cell.
  parts.erase("xl/sharedStrings.xml");
  EXPECT_NE(load_error(dir.write(parts, "e.xlsx")).find("shared string index 0 is out of range"),
            std::string::npos);
}

TEST(ReaderHostile, NotAZipTruncatedAndEncryptedFiles) {
  test::TempDir dir;
  const std::string whole = read_file(
      dir.write(workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))));
  // Shows that the uncut package loads, so the failures below come from the cut alone.
  ASSERT_TRUE(load_error(dir.path() / "book.xlsx").empty());
  // A zip reader starts from the end record, which takes the last 22 bytes when there is no
  // comment. Dropping only 10 bytes therefore already makes the package unreadable.
  for (std::size_t cut : {std::size_t{10}, whole.size() / 2, whole.size() - 10}) {
    const auto path = dir.write_bytes(whole.substr(0, cut), "cut" + std::to_string(cut) + ".xlsx");
    EXPECT_NE(load_error(path).find("not a readable zip package"), std::string::npos) << cut;
    EXPECT_THROW(sheet_titles(path), ReadError);
  }
  // What a file that is no workbook is, said once and without the file's name
  // (the caller names it), from load_workbook and sheet_titles alike.
  const auto compound = [](const std::u16string& stream) {
    std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes.append(504, '\0');
    std::string entry(128, '\0');
    // The name is UTF-16 with the low byte first; the high bytes stay zero, so this works for
    // ASCII names only.
    for (std::size_t k = 0; k < stream.size(); ++k) entry[2 * k] = static_cast<char>(stream[k]);
    // Byte 64 holds the length of the name in bytes with its closing null: "Workbook" gives (8 +
    // 1) * 2 = 18.
    entry[64] = static_cast<char>((stream.size() + 1) * 2);
    // Type 2 marks a stream and 0 an unused entry, so an empty name leaves a compound file that
    // can be recognised only by its signature.
    entry[66] = stream.empty() ? 0 : 2;
    return bytes + std::string(128, '\0') + entry + std::string(256, '\0');
  };
  // The page case has a byte order mark and a space before its first tag, so the check for markup
  // has to look past both.
  const struct {
    const char* name;
    std::string bytes;
    std::string why;
  } kinds[] = {
      {"empty.xlsx", "", "an empty file, not a workbook"},
      {"text.xlsx", "just some text, not a workbook", "a CSV or text file, not an .xlsx workbook"},
      {"page.xlsx", "\xEF\xBB\xBF <html><body>1</body></html>",
       "an XML or HTML file, not an .xlsx workbook"},
      {"secret.xlsx", compound(u"EncryptedPackage"),
       "an encrypted (password-protected) workbook; save it without a password to compare it"},
      {"old.xlsx", compound(u"Workbook"),
       "an old binary .xls workbook, not an .xlsx workbook; save it as .xlsx to compare it"},
      {"older.xlsx", compound(u"Book"),
       "an old binary .xls workbook, not an .xlsx workbook; save it as .xlsx to compare it"},
      {"ole.xlsx", compound(u""),
       "an OLE compound file, not a zip package: an encrypted (password-protected) workbook or an "
       "old binary workbook; it cannot be read"},
  };
  for (const auto& kind : kinds) {
    const auto path = dir.write_bytes(kind.bytes, kind.name);
    // The whole message is compared, so a file name or a prefix added to it would fail here.
    EXPECT_EQ(load_error(path), kind.why) << kind.name;
    try {
      sheet_titles(path);
      // Reached only when sheet_titles returns without throwing.
      ADD_FAILURE() << kind.name;
    } catch (const ReadError& e) {
      EXPECT_EQ(e.what(), kind.why) << kind.name;
    }
  }
  EXPECT_EQ(load_error(dir.path() / "no such file.xlsx"), "no such file");
  EXPECT_EQ(load_error(dir.path()), "a folder, not a workbook");
}

TEST(ReaderHostile, CorruptedPartDataIsRefused) {
  test::TempDir dir;
  std::string filler(20000, 'x');
  std::string bytes = read_file(dir.write(workbook_parts(sheet_xml(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + filler + "</t></is></c></row>"))));
  // Flip bytes in the middle of the compressed sheet data.
  const auto at = bytes.find("xl/worksheets/sheet1.xml");
  ASSERT_NE(at, std::string::npos);
  for (std::size_t k = at + 60; k < at + 80 && k < bytes.size(); ++k)
    bytes[k] = static_cast<char>(bytes[k] ^ 0x5A);
  const std::string error = load_error(dir.write_bytes(bytes, "flipped.xlsx"));
  // The wording is left open, since changed bytes can break the compressed stream or merely give a
  // wrong checksum.
  EXPECT_FALSE(error.empty());
}

// A package of two parts holding the same `content`: "deflated.xml",
// compressed, and "stored.xml", stored as it is.
std::string two_method_package(const test::TempDir& dir, const std::string& content) {
  const auto path = dir.write({{"deflated.xml", content}, {"stored.xml", content}});
  zip_t* z = zip_open(path.string().c_str(), 0, nullptr);
  // The checks run from left to right, so a null handle stops the chain. If the name is not found,
  // zip_name_locate gives -1, which zip_set_file_compression refuses as an index. The file is
  // rewritten only by zip_close, so it must be read after that call.
  if (z == nullptr ||
      zip_set_file_compression(z, zip_name_locate(z, "stored.xml", 0), ZIP_CM_STORE, 0) != 0 ||
      zip_close(z) != 0) {
    throw std::runtime_error("cannot store the test part");
  }
  return read_file(path);
}

// The central directory record of `part` (its offset in `bytes`).
std::size_t directory_record(const std::string& bytes, const std::string& part) {
  const std::string signature("PK\x01\x02", 4);
  // Compressed data may hold the signature bytes by chance, so a match counts only if the name
  // fits too. The search goes on one byte further each time.
  for (auto at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1)) {
    // The length is stored low byte first; without the casts, bytes from 0x80 up could count as
    // negative.
    const auto name_length = static_cast<unsigned char>(bytes[at + 28]) +
                             256 * static_cast<unsigned char>(bytes[at + 29]);
    // Compares the full stored name, so a longer name that merely begins with part does not match.
    if (bytes.compare(at + 46, name_length, part) == 0) return at;
  }
  throw std::runtime_error("no directory entry for " + part);
}

// Text of many short rows that deflate shrinks several times but not trivially.
std::string varied_text(std::size_t bytes) {
  std::string out;
  std::uint32_t x = 12345;
  while (out.size() < bytes) {
    // The unsigned product wraps modulo 2^32, so every run gives the same text. Whole rows are
    // added, so the result may run a little past the size asked for.
    x = x * 1103515245u + 12345u;
    out +=
        "<row r=\"" + std::to_string(x >> 16) + "\"><v>" + std::to_string(x % 977) + "</v></row>";
  }
  return out;
}

TEST(ReaderHostile, PartsInflateExactlyAndDamageIsNamed) {
  test::TempDir dir;
  const std::string content = varied_text(std::size_t{700} << 10);
  const std::string package = two_method_package(dir, content);
  // The three limits are the largest size of one part, the size up to which the ratio is not
  // applied, and the ratio. With 1 TiB for the first two, even a ratio of 1 has no effect here.
  const read_detail::InflateLimits loose{std::uint64_t{1} << 40, std::uint64_t{1} << 40, 1};
  const auto wrong_crc = [&](const std::string& part) {
    std::string bytes = package;
    // The checksum stands at offset 16 of the directory record. One changed bit leaves the data
    // intact, so the error can only come from comparing checksums.
    bytes[directory_record(bytes, part) + 16] ^= 0x01;
    return bytes;
  };
  const auto cut_short = [&](const std::string& part) {
    std::string bytes = package;
    // The compressed size stands at offset 20, low byte first. The bytes 10 27 00 00 are 10000;
    // halved to 5000 they are written back as 88 13 00 00. The inflater then runs out of input
    // halfway through the part.
    const std::size_t at = directory_record(bytes, part) + 20;
    std::uint32_t size = 0;
    for (int k = 3; k >= 0; --k) size = size * 256 + static_cast<unsigned char>(bytes[at + k]);
    size /= 2;
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
    return bytes;
  };
  const struct {
    std::string bytes;
    std::string part;
    std::string message;  // "" when the part reads back as written
  } cases[] = {
      {package, "deflated.xml", ""},
      {package, "stored.xml", ""},
      {wrong_crc("deflated.xml"), "deflated.xml",
       "book.xlsx: the part deflated.xml is damaged (CRC error)"},
      {wrong_crc("stored.xml"), "stored.xml",
       "book.xlsx: the part stored.xml is damaged (CRC error)"},
      {cut_short("deflated.xml"), "deflated.xml",
       "book.xlsx: the part deflated.xml is damaged (the compressed data ends early)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part + " / " + c.message);
    const read_detail::ZipArchive zip(dir.write_bytes(c.bytes, "book.xlsx"));
    std::string read;
    std::string error;
    try {
      read = zip.read(c.part, loose);
    } catch (const ReadError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.message);
    if (c.message.empty()) {
      // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 700 KiB.
      EXPECT_TRUE(read == content);
      EXPECT_EQ(zip.inflated_bytes(), content.size());
    }
  }
}

// The message of the ReadError that reading `part` throws ("" when it reads).
std::string part_error(const read_detail::ZipArchive& zip, const std::string& part,
                       const read_detail::InflateLimits& limits) {
  try {
    zip.read(part, limits);
  } catch (const ReadError& e) {
    return e.what();
  }
  return "";
}

// A one-sheet package whose sheet holds `blanks` bytes of white space, which
// deflate shrinks about a thousand times.
std::filesystem::path blank_sheet_book(const test::TempDir& dir, std::size_t blanks,
                                       const std::string& name = "book.xlsx") {
  std::string sheet = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // White space between elements does not change the sheet, so the part stays valid XML however
  // many blanks it holds.
  sheet.insert(sheet.find("<sheetData>"), std::string(blanks, ' '));
  return dir.write(workbook_parts(sheet), name);
}

// Sets a 32-bit field of the header of `part`: of its central directory
// entry (signature PK\1\2, name at 46) or of its local header (PK\3\4, name at 30).
std::string set_header_field(std::string bytes, const std::string& part, bool central,
                             std::size_t field, std::uint32_t value) {
  // The two kinds of header hold the same facts at different offsets, and the caller gives field
  // relative to the header chosen here. Only the first header with this name is changed; bytes is
  // a copy, so the caller's package stays as it was.
  const std::string signature(central ? "PK\x01\x02" : "PK\x03\x04", 4);
  const std::size_t name_at = central ? 46 : 30, length_at = central ? 28 : 26;
  for (auto at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1)) {
    const auto name_length = static_cast<unsigned char>(bytes[at + length_at]) +
                             256 * static_cast<unsigned char>(bytes[at + length_at + 1]);
    if (bytes.compare(at + name_at, name_length, part) != 0) continue;
    for (int k = 0; k < 4; ++k)
      bytes[at + field + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    return bytes;
  }
  throw std::runtime_error("no header for " + part);
}

// Sets the compressed size that the central directory declares for `part`.
std::string declare_compressed_size(std::string bytes, const std::string& part,
                                    std::uint32_t size) {
  // The local header keeps its own size, so the two then disagree.
  return set_header_field(std::move(bytes), part, true, 20, size);
}

// The first case hits the limit of one part, the second the ratio. The third has a ratio of 1 but
// a threshold too high for it to apply, and the fourth a ratio above what blanks reach, so both
// load. The declared 25166091 bytes are 25165824 blanks and 267 bytes of sheet XML; a change to
// sheet_xml changes that number.
TEST(ReaderHostile, InflationPastABudgetIsRefusedWithThePartAndTheLimit) {
  test::TempDir dir;
  const auto path = blank_sheet_book(dir, std::size_t{24} << 20);
  const std::string part = "xl/worksheets/sheet1.xml";
  const std::uint64_t unlimited = std::uint64_t{1} << 50;
  const struct {
    read_detail::InflateLimits limits;
    std::string message;
  } cases[] = {
      {{1 << 20, unlimited, 1},
       "book.xlsx: the part " + part +
           " inflates past 1 MiB (the limit of one part); refused as a "
           "zip bomb"},
      {{unlimited, 1 << 20, 200},
       "book.xlsx: the part " + part + " declares 25166091 bytes inflated from at most"},
      {{unlimited, unlimited, 1}, ""},
      {{unlimited, 1 << 20, 2000}, ""},
  };
  for (const auto& c : cases) {
    const read_detail::ZipArchive zip(path);
    const std::string error = part_error(zip, part, c.limits);
    if (c.message.empty()) {
      EXPECT_EQ(error, "");
    } else {
      // rfind with position 0 tests for a prefix: the message may go on after the expected text,
      // here with figures that depend on the compressor.
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
  }
  // Blanks first, then text deflate cannot shrink: the part as a whole
  // declares less than the ratio allows, its start inflates past it.
  std::string sheet =
      sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>@</t></is></c></row>");
  std::string noise;
  std::uint32_t x = 12345;
  // Letters drawn from 26 need about 4.7 bits each, so 1 MiB of them takes some 0.6 MiB
  // compressed. The 25 MiB part then stays far below 200 times as a whole, and only a check made
  // while inflating can see the blanks at its start.
  for (int k = 0; k < (1 << 20); ++k) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>('a' + (x >> 16) % 26);
  }
  sheet.replace(sheet.find('@'), 1, noise);
  sheet.insert(sheet.find("<sheetData>"), std::string(std::size_t{24} << 20, ' '));
  const read_detail::ZipArchive zip(dir.write(workbook_parts(sheet), "front.xlsx"));
  const std::string error = part_error(zip, part, {unlimited, 1 << 20, 200});
  EXPECT_EQ(error.rfind("front.xlsx: the part " + part + " inflates more than 200 times", 0), 0u)
      << error;
}

TEST(ReaderHostile, OnePackageBudgetCoversEveryPartRead) {
  test::TempDir dir;
  const auto path = blank_sheet_book(dir, std::size_t{3} << 20);
  const std::string part = "xl/worksheets/sheet1.xml";
  const read_detail::InflateLimits loose{std::uint64_t{1} << 40, std::uint64_t{1} << 40, 1};
  // Measured with an archive of its own, so that this reading does not count against the budget
  // tested below.
  const std::uint64_t size = read_detail::ZipArchive(path).read(part, loose).size();

  // The budget holds one reading of the sheet and a little more.
  const read_detail::ZipArchive zip(path, size + 1000);
  // The sheet takes all but 1000 bytes of the budget and the workbook part fits into the rest.
  // Reading the sheet a second time counts in full again and goes past the limit.
  EXPECT_EQ(part_error(zip, part, loose), "");
  EXPECT_EQ(zip.inflated_bytes(), size);
  EXPECT_EQ(part_error(zip, "xl/workbook.xml", loose), "");
  const std::string error = part_error(zip, part, loose);
  EXPECT_EQ(error.rfind("book.xlsx: the parts read up to " + part +
                            " inflate past 3 MiB (the limit of one workbook); refused as a zip "
                            "bomb",
                        0),
            0u)
      << error;
  // The count stays within the budget even after the refusal.
  EXPECT_LE(zip.inflated_bytes(), size + 1000);
}

// Sizes and offsets that the entry cannot hold make the part damaged before
// anything is inflated; an honest size past the ratio refuses it at once; and
// a part may not inflate past the size it declares.
TEST(ReaderHostile, SizesTheEntryCannotHoldAreRefusedBeforeInflating) {
  test::TempDir dir;
  const std::string part = "xl/worksheets/sheet1.xml";
  const std::string honest = read_file(blank_sheet_book(dir, std::size_t{24} << 20));
  // The offset of the first directory record, which is where the entries end.
  const auto central = honest.find(std::string("PK\x01\x02", 4));
  const auto compressed = static_cast<std::uint32_t>(honest.size());  // more than any entry holds
  // The workbook part is followed by another entry: a size that reaches to that
  // entry's end lies within the file, past the next entry.
  const std::string before_sheet = "xl/workbook.xml";
  // This offset counts from the start of the file, but the size it is used as counts from the
  // part's own data, so it always reaches beyond the next local header.
  const auto next_local = honest.find(std::string("PK\x03\x04", 4), honest.find(before_sheet) + 1);
  const read_detail::InflateLimits ratio200{std::uint64_t{1} << 40, 1 << 20, 200};
  // A ratio of 100000 over a 1 TiB threshold keeps the limits out of play, so the cases with it
  // fail on the sizes and offsets alone.
  const read_detail::InflateLimits loose{std::uint64_t{1} << 40, std::uint64_t{1} << 40, 100000};
  const std::string damaged = "lie.xlsx: the part " + part + " is damaged (";
  // The offsets are those of the zip headers: 20, 24 and 42 in a directory record are the
  // compressed size, the inflated size and the place of the local header; 18 in a local header is
  // its compressed size. central + 4 points just past a directory signature, where no local header
  // can begin. 0xFFFFFFF0 stays below 0xFFFFFFFF, which would mean that the size is given in a
  // ZIP64 field.
  const struct {
    const char* what;
    std::string bytes;
    read_detail::InflateLimits limits;
    std::string message;
  } cases[] = {
      {"a directory size past the end of the file",
       declare_compressed_size(honest, part, 0x7FFFFFFF), loose,
       damaged + "the compressed size its directory entry declares, 2147483647 bytes, reaches "
                 "past the end of the file"},
      {"a directory size into the next entry",
       declare_compressed_size(honest, before_sheet, static_cast<std::uint32_t>(next_local)), loose,
       "lie.xlsx: the part " + before_sheet +
           " is damaged (the compressed size its directory entry " + "declares, " +
           std::to_string(next_local) + " bytes, reaches past the next entry"},
      {"a local header size past the end of the file",
       set_header_field(honest, part, false, 18, compressed), loose,
       damaged + "the compressed size its local header declares"},
      {"a local header offset past the directory",
       set_header_field(honest, part, true, 42, static_cast<std::uint32_t>(central + 4)), loose,
       damaged + "its local header is not where the directory places it)"},
      {"an inflated size declared too small", set_header_field(honest, part, true, 24, 1000), loose,
       damaged + "it inflates past the 1000 bytes its directory entry declares)"},
      {"an honest size past the ratio", honest, ratio200,
       "lie.xlsx: the part " + part + " declares 25166091 bytes inflated from at most"},
      {"an inflated size declared too large past the ratio",
       set_header_field(honest, part, true, 24, 0xFFFFFFF0u), ratio200,
       "lie.xlsx: the part " + part + " declares 4294967280 bytes inflated from at most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const read_detail::ZipArchive zip(dir.write_bytes(c.bytes, "lie.xlsx"));
    // The part to read is the one that the expected message names.
    const std::string which =
        c.message.find(before_sheet) != std::string::npos ? before_sheet : part;
    const std::string error = part_error(zip, which, c.limits);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    // Refused before it was inflated.
    EXPECT_EQ(zip.inflated_bytes(), 0u);
    // The same from memory.
    const read_detail::ZipArchive in_memory(c.bytes.data(), c.bytes.size(), "lie.xlsx");
    // Both archives carry the same display name, so the messages can be compared as a whole.
    EXPECT_EQ(part_error(in_memory, which, c.limits), error);
  }
  // The honest package reads whole, and the other parts of a lying one too.
  const read_detail::ZipArchive zip(dir.write_bytes(honest, "book.xlsx"));
  // The same bytes were refused above under a ratio of 200, so that refusal came from the limits
  // and not from the package.
  EXPECT_EQ(part_error(zip, part, loose), "");
  const std::string lie = declare_compressed_size(honest, part, 0x7FFFFFFF);
  const read_detail::ZipArchive lying(lie.data(), lie.size(), "lie.xlsx");
  // The false size belongs to the sheet's entry alone and must not keep other parts from being
  // read.
  EXPECT_EQ(part_error(lying, "xl/workbook.xml", loose), "");
}

TEST(ReaderHostile, StronglyCompressedRealisticSheetsLoad) {
  // Long repeated strings, written inline: the sheet part inflates several
  // hundred times, as in workbooks saved by common libraries.
  std::string rows;
  // 12000 rows of 3000 letters make 36 million characters of text.
  const std::string text(3000, 'w');
  for (int r = 1; r <= 12000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
            "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
  }
  test::TempDir dir;
  const auto path = dir.write(workbook_parts(sheet_xml(rows)));
  const auto inflated =
      static_cast<double>(read_detail::ZipArchive(path).declared_size("xl/worksheets/sheet1.xml"));
  // Divides by the size of the whole file, so the ratio of the sheet part alone is higher still.
  // If the fixture ever compressed less well, the test would stop here and not pass without
  // testing anything.
  ASSERT_GT(inflated / static_cast<double>(std::filesystem::file_size(path)), 279.0);
  const auto workbook = load_workbook(path);
  const Sheet& sheet = workbook->sheet(0);
  EXPECT_EQ(sheet.used_size().rows, 12000);
  // Rows and columns count from 1. The last row is compared in full to show that the text was not
  // cut off.
  EXPECT_EQ(sheet.value(12000, 1).text, text);
}

TEST(ReaderHostile, DuplicatePartNamesAreAmbiguous) {
  test::TempDir dir;
  auto parts = workbook_parts(sheet_xml(""));
  parts["xl/worksheets/sheet0.xml"] = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>666</v></c></row>");
  const std::string bytes = read_file(dir.write(parts));
  // Rename the extra entry (local header and central directory) to a second
  // name of the sheet part, differing in letter case only.
  std::string twice = bytes;
  const std::string from = "xl/worksheets/sheet0.xml";
  // The new name must be exactly as long as the old one, as the headers store its length and the
  // directory stores offsets that a shift would break.
  const std::string to = "XL/worksheets/Sheet1.xml";
  for (auto at = twice.find(from); at != std::string::npos; at = twice.find(from, at + 1))
    twice.replace(at, from.size(), to);
  const std::string error = load_error(dir.write_bytes(twice, "twice.xlsx"));
  EXPECT_NE(error.find("ambiguous"), std::string::npos) << error;
}

TEST(ReaderHostile, ZipNamesAreMatchedWithoutRegardToCaseOrSlashDirection) {
  test::TempDir dir;
  auto parts = workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"));
  // The copy has to be made before the erase below. The relationships still use the lower-case
  // name with forward slashes, so the sheet is found only if both differences are ignored.
  parts["XL\\Worksheets\\Sheet1.XML"] = parts["xl/worksheets/sheet1.xml"];
  parts.erase("xl/worksheets/sheet1.xml");
  auto wb = load_workbook(dir.write(parts));
  EXPECT_EQ(wb->sheet(0).value(1, 1).i, 7);
}

TEST(ReaderHostile, LoadingFromMemoryGivesTheSameWorkbook) {
  test::TempDir dir;
  const std::string bytes = read_file(
      dir.write(workbook_parts(sheet_xml("<row r=\"2\"><c r=\"C2\"><v>5</v></c></row>"))));
  auto wb = load_workbook_from_memory(bytes.data(), bytes.size());
  // The used size counts from row 1, so a single cell in row 2 gives two rows.
  EXPECT_EQ(wb->sheet(0).used_size().rows, 2);
  EXPECT_EQ(wb->sheet(0).value(2, 3).i, 5);
  // The first third of the package has lost the end record and the directory.
  EXPECT_THROW(load_workbook_from_memory(bytes.data(), bytes.size() / 3), ReadError);
  // A package of no entries at all: an end record with an empty directory.
  std::string empty("PK\x05\x06", 4);
  // Signature and zeros make 22 bytes, the size of an end record without a comment, with every
  // count at zero. The package is well formed but has no workbook in it, and must be refused from
  // memory and from a file alike.
  empty.append(18, '\0');
  EXPECT_THROW(load_workbook_from_memory(empty.data(), empty.size()), ReadError);
  EXPECT_THROW(load_workbook(dir.write_bytes(empty, "empty-zip.xlsx")), ReadError);
}

}  // namespace
}  // namespace tabvane::xlsx
