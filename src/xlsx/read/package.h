// The package structure of a workbook: which parts hold the workbook, its
// worksheets, shared strings, styles and theme, found through relationships.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/zip_archive.h"

namespace tabvane::xlsx::read_detail {

struct SheetEntry {
  std::string title;
  std::string part;  // zip name of the worksheet part
};

// A sheet the workbook lists that is no worksheet, by title.
struct OtherSheetEntry {
  std::string title;
  ListedSheetKind kind;
};

struct Package {
  std::string workbook_part;
  std::vector<SheetEntry> sheets;             // worksheets only, in workbook order
  std::vector<OtherSheetEntry> other_sheets;  // the rest, in workbook order
  std::string shared_strings_part;            // empty when the workbook has none
  std::string styles_part;
  std::string theme_part;
  bool date1904 = false;
};

// The most sheets a workbook may list (of any kind). Real workbooks list a
// few hundred at most; every listed sheet costs memory and, for the pairing
// of titles, time.
inline constexpr std::size_t max_listed_sheets = 10000;

// Reads [root rels], the workbook part and its rels.
Package read_package(const ZipArchive& zip);

}  // namespace tabvane::xlsx::read_detail
