// Finding the worksheets of a package: relationships, titles, namespaces, names.
#include <gtest/gtest.h>

#include "xlsx/read/workbook_reader.h"
#include "xlsx_fixture.h"

namespace tabvane::xlsx {
namespace {

using test::rel_ns;
using test::sheet_xml;

// A workbook whose sheets live under unusual names, with a chartsheet between them.
test::Parts odd_package() {
  test::Parts parts;
  parts["_rels/.rels"] = std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"a\" Type=\"") + rel_ns + "/officeDocument\" Target=\"/Book/Main.XML\"/></Relationships>";
  parts["Book/_rels/Main.XML.rels"] =
      std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
      "<Relationship Id=\"s1\" Type=\"" + rel_ns + "/worksheet\" Target=\"Data/First.xml\"/>" +
      "<Relationship Id=\"c1\" Type=\"" + rel_ns + "/chartsheet\" Target=\"charts/c.xml\"/>" +
      "<Relationship Id=\"s2\" Type=\"" + rel_ns + "/worksheet\" Target=\"../Other/second%20sheet.xml\"/>" +
      "</Relationships>";
  parts["Book/Main.XML"] = std::string("<x:workbook xmlns:x=\"") + test::main_ns + "\" xmlns:r=\"" + rel_ns +
                           "\"><x:sheets><x:sheet name=\"Zweite &amp; erste\" sheetId=\"7\" r:id=\"s2\"/>"
                           "<x:sheet name=\"Chart\" sheetId=\"8\" r:id=\"c1\"/>"
                           "<x:sheet name=\"日本語\" sheetId=\"9\" r:id=\"s1\" state=\"hidden\"/></x:sheets></x:workbook>";
  parts["book/data/first.xml"] = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  parts["Other/second sheet.xml"] = sheet_xml("<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>");
  return parts;
}

TEST(ReaderPackage, SheetsComeThroughRelationshipsInWorkbookOrder) {
  test::TempDir dir;
  const auto path = dir.write(odd_package());
  EXPECT_EQ(sheet_titles(path), (std::vector<std::string>{"Zweite & erste", "日本語"}));
  auto wb = load_workbook(path);
  ASSERT_EQ(wb->sheet_count(), 2u);
  EXPECT_EQ(wb->sheet(0).title(), "Zweite & erste");
  EXPECT_EQ(wb->sheet(0).value(2, 2).i, 2);
  EXPECT_EQ(wb->sheet(1).value(1, 1).i, 1);
  EXPECT_EQ(wb->find_sheet("日本語"), &wb->sheet(1));
  EXPECT_EQ(wb->find_sheet("Chart"), nullptr);
  EXPECT_EQ(wb->find_sheet("日本"), nullptr);
}

TEST(ReaderPackage, SheetTitlesDoNotReadTheSheets) {
  test::TempDir dir;
  auto parts = odd_package();
  parts["book/data/first.xml"] = "<worksheet><sheetData><row><c r=\"A1\"";  // not well-formed
  const auto path = dir.write(parts);
  EXPECT_EQ(sheet_titles(path).size(), 2u);
  EXPECT_THROW(load_workbook(path), ReadError);
}

TEST(ReaderPackage, StrictNamespaceIsReadLikeTransitional) {
  const std::string strict_main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string strict_rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  test::Parts parts;
  parts["_rels/.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                         "<Relationship Id=\"r\" Type=\"" + strict_rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  parts["xl/_rels/workbook.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Type=\"" + strict_rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"r2\" Type=\"" + strict_rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  parts["xl/workbook.xml"] = "<workbook xmlns=\"" + strict_main + "\" xmlns:r=\"" + strict_rel +
                             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"r1\"/></sheets></workbook>";
  parts["xl/sharedStrings.xml"] = "<sst xmlns=\"" + strict_main + "\"><si><t>strict</t></si></sst>";
  parts["xl/worksheets/sheet1.xml"] = "<worksheet xmlns=\"" + strict_main +
                                      "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  test::TempDir dir;
  auto wb = load_workbook(dir.write(parts));
  EXPECT_EQ(wb->sheet(0).title(), "S");
  EXPECT_EQ(wb->sheet(0).value(1, 1).text, "strict");
}

TEST(ReaderPackage, AnEmptyWorkbookHasNoSheets) {
  test::TempDir dir;
  auto parts = test::workbook_parts(sheet_xml(""));
  parts["xl/workbook.xml"] = std::string("<workbook xmlns=\"") + test::main_ns + "\"><sheets/></workbook>";
  auto wb = load_workbook(dir.write(parts));
  EXPECT_EQ(wb->sheet_count(), 0u);
}

}  // namespace
}  // namespace tabvane::xlsx
