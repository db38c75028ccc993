// The small package parts against literal XML.
#include "xlsx/write/parts.h"

#include <gtest/gtest.h>

namespace tabvane::xlsx::write_detail {
namespace {

// Tests that compare a whole part put this in front of the expected text, so the declaration and
// its line break are checked too. The other tests only search for a fragment.
constexpr std::string_view decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

TEST(Parts, Table) {
  // The numbers are first row, first column, last row, last column, all counted from 1: 4, 1, 20,
  // 3 becomes A4:C20. The four flags follow the order of the show attributes expected below.
  const TableSpec spec{"t_table1", 4, 1, 20, 3, "s_table2", false, false, true, true};
  // A raw line break in an attribute would be read back as a space, so it must be written as
  // _x000A_; the ampersand needs ordinary XML escaping.
  EXPECT_EQ(table_xml(spec, 7, {"label1", "a&b", "line\nbreak"}),
            std::string(decl) +
                "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "id=\"7\" name=\"t_table1\" "
                "displayName=\"t_table1\" ref=\"A4:C20\" totalsRowShown=\"0\"><autoFilter "
                "ref=\"A4:C20\"/>"
                "<tableColumns count=\"3\"><tableColumn id=\"1\" name=\"label1\"/><tableColumn "
                "id=\"2\" name=\"a&amp;b\"/>"
                "<tableColumn id=\"3\" name=\"line_x000A_break\"/></tableColumns>"
                "<tableStyleInfo name=\"s_table2\" showFirstColumn=\"0\" showLastColumn=\"0\" "
                "showRowStripes=\"1\" "
                "showColumnStripes=\"1\"/></table>");
}

TEST(Parts, WorkbookRecalculatesOnOpening) {
  // The position in the list gives both numbers: the second sheet has sheetId 2 and rId2.
  // activeTab counts from 0 instead.
  EXPECT_EQ(workbook_xml({"tabvane", "sh00"}),
            std::string(decl) +
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
                "<sheet name=\"tabvane\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"sh00\" "
                "sheetId=\"2\" r:id=\"rId2\"/>"
                "</sheets><calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/></workbook>");
}

TEST(Parts, DefinedNamesGoBetweenSheetsAndCalculation) {
  // The number in each name is a sheet index from 0, so 1 means sh00, whose sheetId is 2.
  const std::string xml =
      workbook_xml({"tabvane", "sh00"}, {{"_xlnm.Print_Area", 0, "'tabvane'!$A$1:$P$36"},
                                         {"_xlnm.Print_Titles", 1, "'sh00'!$A:$G,'sh00'!$1:$4"}});
  // The fragment runs from the closing sheets tag to calcPr without a gap, which pins the order
  // that the workbook schema demands.
  EXPECT_NE(xml.find("</sheets><definedNames>"
                     "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">"
                     "'tabvane'!$A$1:$P$36</definedName>"
                     "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">"
                     "'sh00'!$A:$G,'sh00'!$1:$4</definedName></definedNames><calcPr "),
            std::string::npos)
      << xml;
}

TEST(Parts, Relationships) {
  // Ids follow list order, and only the entry flagged true gets a TargetMode.
  EXPECT_EQ(
      relationships_xml({{"hyperlink", "https://example.org/?a=1&b=2", true},
                         {"table", "../tables/table1.xml", false}}),
      std::string(decl) +
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "hyperlink\" Target=\"https://example.org/?a=1&amp;b=2\" TargetMode=\"External\"/>"
          "<Relationship Id=\"rId2\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "table\" Target=\"../tables/table1.xml\"/></Relationships>");
}

TEST(Parts, CoreProperties) {
  EXPECT_NE(core_xml("tabvane").find("<dc:creator>tabvane</dc:creator></cp:coreProperties>"),
            std::string::npos);
  // Without the leading bracket the search matches an opening or a closing tag, so an empty
  // creator must leave out the element altogether.
  EXPECT_EQ(core_xml("").find("dc:creator>"), std::string::npos);
}

TEST(Parts, ContentTypesNameEveryPart) {
  const std::string types = content_types_xml(2, 1);
  for (const char* part : {"/xl/workbook.xml", "/xl/worksheets/sheet1.xml",
                           "/xl/worksheets/sheet2.xml", "/xl/tables/table1.xml", "/xl/styles.xml",
                           "/xl/sharedStrings.xml", "/docProps/core.xml", "/docProps/app.xml"}) {
    // The quotes on both sides make the whole name match, not just a part of a longer one.
    EXPECT_NE(types.find(std::string("PartName=\"") + part + "\""), std::string::npos) << part;
  }
  // With two sheets and one table, the next number of each must be absent, which catches a count
  // that runs one too far.
  EXPECT_EQ(types.find("sheet3.xml"), std::string::npos);
  EXPECT_EQ(types.find("table2.xml"), std::string::npos);
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
