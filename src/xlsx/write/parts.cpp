// The small package parts: content types, relationships, workbook, document
// properties and tables.
#include "xlsx/write/parts.h"

#include "xlsx/write/xml.h"

namespace tabvane::xlsx::write_detail {
namespace {

// Builds the small XML parts of the package as strings, each function driving its own xml::Writer
// from arguments alone, with no state shared between calls. What ties the parts together is
// numbering from 1: the ids that workbook_xml writes for its sheets have to match those
// relationships_xml derives from list positions, and the numbered part names in content_types_xml
// have to match the names the parts are stored under. A caller therefore keeps one order of sheets
// and tables for all of them.
constexpr std::string_view main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view rel_ns =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// A prefix that ends in a dot; content_types_xml appends the rest, such as "styles+xml".
constexpr std::string_view sml_type =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.";

// `part` is the absolute name within the package, so it starts with a slash.
void override_type(xml::Writer& w, std::string_view part, std::string_view type) {
  w.start("Override");
  w.attr("PartName", part);
  w.attr("ContentType", type);
  w.end("Override");
}

}  // namespace

// The id comes from the position alone, so inserting or reordering entries changes which
// relationship an id already written in another part points to.
std::string relationships_xml(const std::vector<Relationship>& rels) {
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("Relationships");
  w.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
  for (std::size_t k = 0; k < rels.size(); ++k) {
    const auto& r = rels[k];
    w.start("Relationship");
    w.attr("Id", "rId" + std::to_string(k + 1));
    // Core properties belong to the package standard, not to the office document namespace, so
    // their type cannot be built from rel_ns. The others can: "worksheet" becomes rel_ns followed
    // by "/worksheet".
    if (r.type == "core-properties") {
      w.attr(
          "Type",
          "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties");
    } else {
      w.attr("Type", std::string(rel_ns) + "/" + r.type);
    }
    w.attr("Target", r.target);
    // Without TargetMode a target counts as internal and is resolved as a part of the package,
    // which would break a web link.
    if (r.external) w.attr("TargetMode", "External");
    w.end("Relationship");
  }
  w.end("Relationships");
  return out;
}

// Names are generated from the counts: 2 sheets and 1 table give sheet1.xml, sheet2.xml and
// table1.xml. The workbook, styles, shared strings and both property parts are listed whatever the
// counts.
std::string content_types_xml(std::size_t sheets, std::size_t tables) {
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("Types");
  w.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
  // Defaults go by file extension; an Override below takes precedence for the one part it names.
  // Relationship parts need no entry of their own because of the first default.
  w.start("Default");
  w.attr("Extension", "rels");
  w.attr("ContentType", "application/vnd.openxmlformats-package.relationships+xml");
  w.end("Default");
  w.start("Default");
  w.attr("Extension", "xml");
  w.attr("ContentType", "application/xml");
  w.end("Default");
  const std::string sml(sml_type);
  override_type(w, "/xl/workbook.xml", sml + "sheet.main+xml");
  for (std::size_t k = 1; k <= sheets; ++k) {
    override_type(w, "/xl/worksheets/sheet" + std::to_string(k) + ".xml", sml + "worksheet+xml");
  }
  for (std::size_t k = 1; k <= tables; ++k) {
    override_type(w, "/xl/tables/table" + std::to_string(k) + ".xml", sml + "table+xml");
  }
  override_type(w, "/xl/styles.xml", sml + "styles+xml");
  override_type(w, "/xl/sharedStrings.xml", sml + "sharedStrings+xml");
  override_type(w, "/docProps/core.xml",
                "application/vnd.openxmlformats-package.core-properties+xml");
  override_type(w, "/docProps/app.xml",
                "application/vnd.openxmlformats-officedocument.extended-properties+xml");
  w.end("Types");
  return out;
}

// The schema fixes the order of the children: bookViews, sheets, definedNames, calcPr. A new
// element has to go in at its place in that sequence.
std::string workbook_xml(const std::vector<std::string>& titles,
                         const std::vector<DefinedName>& names) {
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("workbook");
  w.attr("xmlns", main_ns);
  w.attr("xmlns:r", rel_ns);
  w.start("bookViews");
  w.start("workbookView");
  w.attr("activeTab", 0);
  w.end("workbookView");
  w.end("bookViews");
  w.start("sheets");
  for (std::size_t k = 0; k < titles.size(); ++k) {
    w.start("sheet");
    w.attr("name", titles[k]);
    w.attr("sheetId", static_cast<std::int64_t>(k + 1));
    // The third title gets sheetId 3 and rId3, so the workbook's relationships must begin with the
    // sheets, in the order of `titles`; anything else follows them.
    w.attr("r:id", "rId" + std::to_string(k + 1));
    w.end("sheet");
  }
  w.end("sheets");
  if (!names.empty()) {
    w.start("definedNames");
    for (const DefinedName& n : names) {
      w.start("definedName");
      w.attr("name", n.name);
      // Counts from 0, unlike sheetId: a name for the first sheet has localSheetId 0 while that
      // sheet has sheetId 1.
      w.attr("localSheetId", static_cast<std::int64_t>(n.sheet));
      w.text(n.formula);
      w.end("definedName");
    }
    w.end("definedNames");
  }
  w.start("calcPr");
  w.attr("calcId", 191029);
  w.attr("fullCalcOnLoad", "1");
  w.end("calcPr");
  w.end("workbook");
  return out;
}

// The root declares the prefixes, dc among them, that elements inside it rely on; with an empty
// creator the root is still written, without children.
std::string core_xml(std::string_view creator) {
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("cp:coreProperties");
  w.attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties");
  w.attr("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  w.attr("xmlns:dcterms", "http://purl.org/dc/terms/");
  w.attr("xmlns:dcmitype", "http://purl.org/dc/dcmitype/");
  w.attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  if (!creator.empty()) w.text_element("dc:creator", creator);
  w.end("cp:coreProperties");
  return out;
}

std::string app_xml() {
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("Properties");
  w.attr("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
  w.text_element("Application", "tabvane");
  w.end("Properties");
  return out;
}

// `column_names` must hold one name per column of the range, from first_col on: columns 2 to 4
// need three. Spreadsheet programs expect each name to equal the text of its header cell.
std::string table_xml(const TableSpec& table, std::uint32_t id,
                      const std::vector<std::string>& column_names) {
  // The table and its filter use the same range, as there is no totals row to leave out of the
  // filter.
  const std::string ref =
      xml::range_ref(table.first_row, table.first_col, table.last_row, table.last_col);
  std::string out;
  xml::Writer w(out);
  w.declaration();
  w.start("table");
  w.attr("xmlns", main_ns);
  w.attr("id", std::int64_t{id});
  w.attr("name", table.display_name);
  w.attr("displayName", table.display_name);
  w.attr("ref", ref);
  w.attr("totalsRowShown", "0");
  w.start("autoFilter");
  w.attr("ref", ref);
  w.end("autoFilter");
  w.start("tableColumns");
  w.attr("count", static_cast<std::int64_t>(column_names.size()));
  for (std::size_t k = 0; k < column_names.size(); ++k) {
    w.start("tableColumn");
    // Column ids start at 1 within each table and are unrelated to the table's own `id`.
    w.attr("id", static_cast<std::int64_t>(k + 1));
    w.attr("name", column_names[k]);
    w.end("tableColumn");
  }
  w.end("tableColumns");
  w.start("tableStyleInfo");
  // An empty style name leaves out only the attribute; the element and its four flags are still
  // written.
  if (!table.style_name.empty()) w.attr("name", table.style_name);
  w.attr_bool("showFirstColumn", table.show_first_column);
  w.attr_bool("showLastColumn", table.show_last_column);
  w.attr_bool("showRowStripes", table.show_row_stripes);
  w.attr_bool("showColumnStripes", table.show_column_stripes);
  w.end("tableStyleInfo");
  w.end("table");
  return out;
}

}  // namespace tabvane::xlsx::write_detail
