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

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of the ReadError that loading `path` throws ("" when it loads).
std::string load_error(const std::filesystem::path& path) {
  try {
    load_workbook(path);
  } catch (const ReadError& e) {
    return e.what();
  }
  return "";
}

std::string sheet_error(const std::string& rows, const std::string& sst = "") {
  test::TempDir dir;
  const auto styles = styles_xml("<cellXfs><xf/><xf/></cellXfs>");
  return load_error(dir.write(workbook_parts(sheet_xml(rows), styles, sst)));
}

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
    const std::string error = sheet_error(rows, sst_xml("<si><t>only</t></si>"));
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
  parts["xl/workbook.xml"] = "<workbook><sheets>";
  EXPECT_NE(load_error(dir.write(parts)).find("xl/workbook.xml: malformed XML"), std::string::npos);
}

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
  parts["xl/workbook.xml"].insert(parts["xl/workbook.xml"].find("<workbook"),
                                  "<!DOCTYPE workbook [<!ENTITY x \"y\">]>");
  const std::string wb_error = load_error(dir.write(parts, "wb.xlsx"));
  EXPECT_NE(wb_error.find("xl/workbook.xml: a document type declaration (DTD) is not allowed"),
            std::string::npos)
      << wb_error;
  EXPECT_THROW(sheet_titles(dir.path() / "wb.xlsx"), ReadError);

  const std::string sheet_dtd =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"http://example.invalid/x.dtd\">" +
      sheet_xml("").substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>").size());
  EXPECT_NE(load_error(dir.write(workbook_parts(sheet_dtd), "s.xlsx")).find("DTD"),
            std::string::npos);
}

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
  parts["xl/workbook.xml"].replace(parts["xl/workbook.xml"].find("rId1"), 4, "rId7");
  EXPECT_NE(load_error(dir.write(parts, "d.xlsx")).find("names relationship 'rId7'"),
            std::string::npos);

  // A shared strings part that the relationships name but the package lacks:
  // only a cell that needs a shared string fails.
  parts = workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), "",
                         sst_xml(""));
  parts.erase("xl/sharedStrings.xml");
  EXPECT_NE(load_error(dir.write(parts, "e.xlsx")).find("shared string index 0 is out of range"),
            std::string::npos);
}

TEST(ReaderHostile, NotAZipTruncatedAndEncryptedFiles) {
  test::TempDir dir;
  const std::string whole = read_file(
      dir.write(workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"))));
  ASSERT_TRUE(load_error(dir.path() / "book.xlsx").empty());
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, whole.size() / 2, whole.size() - 10}) {
    const auto path = dir.write_bytes(whole.substr(0, cut), "cut" + std::to_string(cut) + ".xlsx");
    EXPECT_NE(load_error(path).find("not a readable zip package"), std::string::npos) << cut;
    EXPECT_THROW(sheet_titles(path), ReadError);
  }
  const auto text = dir.write_bytes("just some text, not a workbook", "text.xlsx");
  EXPECT_NE(load_error(text).find("not a readable zip package"), std::string::npos);

  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  ole.append(4096, '\0');
  const std::string ole_error = load_error(dir.write_bytes(ole, "secret.xlsx"));
  EXPECT_NE(ole_error.find("encrypted (password-protected) workbook"), std::string::npos)
      << ole_error;

  EXPECT_NE(load_error(dir.path() / "no such file.xlsx").find("cannot open"), std::string::npos);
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
  EXPECT_FALSE(error.empty());
}

TEST(ReaderHostile, ZipBombsAreRefusedPastTheInflationCaps) {
  test::TempDir dir;
  // 48 MiB of blanks inside the sheet compress about a thousand times.
  std::string sheet = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  sheet.insert(sheet.find("<sheetData>"), std::string(std::size_t{48} << 20, ' '));
  const auto path = dir.write(workbook_parts(sheet));
  const std::string error = load_error(path);
  EXPECT_NE(error.find("xl/worksheets/sheet1.xml inflates more than"), std::string::npos) << error;
  EXPECT_NE(error.find("zip bomb"), std::string::npos) << error;

  // The cap on a part's inflated size, with small limits.
  const detail::ZipArchive zip(path);
  const detail::InflateLimits small{1 << 20, std::uint64_t{1} << 40, 1000};
  try {
    zip.read("xl/worksheets/sheet1.xml", small);
    ADD_FAILURE() << "no error";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("inflates past 1 MiB"), std::string::npos) << e.what();
  }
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
  const std::string to = "XL/worksheets/Sheet1.xml";
  for (auto at = twice.find(from); at != std::string::npos; at = twice.find(from, at + 1))
    twice.replace(at, from.size(), to);
  const std::string error = load_error(dir.write_bytes(twice, "twice.xlsx"));
  EXPECT_NE(error.find("ambiguous"), std::string::npos) << error;
}

TEST(ReaderHostile, ZipNamesAreMatchedWithoutRegardToCaseOrSlashDirection) {
  test::TempDir dir;
  auto parts = workbook_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"));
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
  EXPECT_EQ(wb->sheet(0).used_size().rows, 2);
  EXPECT_EQ(wb->sheet(0).value(2, 3).i, 5);
  EXPECT_THROW(load_workbook_from_memory(bytes.data(), bytes.size() / 3), ReadError);
}

}  // namespace
}  // namespace tabvane::xlsx
