// The small package parts: content types, relationships, workbook, document
// properties and tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx::write_detail {

struct Relationship {
  std::string type;  // the last segment of the type, e.g. "worksheet", "hyperlink"
  std::string target;
  bool external = false;
};

// A relationships part; relationship k (from 0) gets the id "rId{k+1}".
std::string relationships_xml(const std::vector<Relationship>& rels);

// [Content_Types].xml for `sheets` worksheets and `tables` tables.
std::string content_types_xml(std::size_t sheets, std::size_t tables);

// A name defined for one sheet (localSheetId: the sheet's index from 0).
struct DefinedName {
  std::string name;  // e.g. "_xlnm.Print_Area"
  std::size_t sheet = 0;
  std::string formula;
};

// xl/workbook.xml with the sheet titles in order and the defined names;
// every formula is computed on opening.
std::string workbook_xml(const std::vector<std::string>& titles,
                         const std::vector<DefinedName>& names = {});

// docProps/core.xml with the creator (none when empty) and docProps/app.xml.
std::string core_xml(std::string_view creator);
std::string app_xml();

// xl/tables/table{id}.xml.
std::string table_xml(const TableSpec& table, std::uint32_t id,
                      const std::vector<std::string>& column_names);

}  // namespace tabvane::xlsx::write_detail
