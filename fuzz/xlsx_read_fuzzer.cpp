// Fuzz target over the whole reader: any bytes either open as a workbook whose
// every worksheet either loads, with every value, format and width readable,
// or fails with ReadError; or fail to open with ReadError.
//
// An input that is a zip package is read as it is. So that mutations reach the
// XML parsers directly, other inputs are wrapped into a package first: an
// input beginning with '<' is the sheet XML, "s:" + XML the styles part and
// "t:" + XML the shared strings part, beside fixed other parts.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cell_value.h"
#include "xlsx/read/workbook_reader.h"

namespace {

const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string pkg_ns = "http://schemas.openxmlformats.org/package/2006/relationships";

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A zip package of stored (uncompressed) entries.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out;
  std::string directory;
  for (const auto& [name, data] : parts) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
    put32(out, crc), put32(out, static_cast<std::uint32_t>(data.size())),
        put32(out, static_cast<std::uint32_t>(data.size()));
    put16(out, static_cast<unsigned>(name.size())), put16(out, 0);
    out += name;
    out += data;
    put32(directory, 0x02014b50);
    put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0),
        put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, crc), put32(directory, static_cast<std::uint32_t>(data.size()));
    put32(directory, static_cast<std::uint32_t>(data.size()));
    put16(directory, static_cast<unsigned>(name.size())), put16(directory, 0), put16(directory, 0);
    put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
    directory += name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, static_cast<unsigned>(parts.size())),
      put16(out, static_cast<unsigned>(parts.size()));
  put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, directory_offset),
      put16(out, 0);
  return out;
}

// A one-sheet package around the given sheet, styles and shared strings parts.
std::string wrap(std::string sheet, std::string styles, std::string sst) {
  const std::string rels =
      "<Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId1\" Type=\"" + rel_ns +
      "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel_ns +
      "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel_ns +
      "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  return stored_zip({
      {"_rels/.rels", "<Relationships xmlns=\"" + pkg_ns + "\"><Relationship Id=\"rId1\" Type=\"" +
                          rel_ns +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/workbook.xml",
       "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" + rel_ns +
           "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/worksheets/sheet1.xml", std::move(sheet)},
      {"xl/styles.xml", std::move(styles)},
      {"xl/sharedStrings.xml", std::move(sst)},
  });
}

const std::string fixed_sheet =
    "<worksheet xmlns=\"" + main_ns +
    "\"><cols><col min=\"1\" max=\"3\" width=\"9\"/></cols><sheetData>"
    "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000.5</v></c><c r=\"B1\" s=\"2\" t=\"s\"><v>1</v></c>"
    "<c r=\"C1\" s=\"3\"><v>1.25</v></c><c r=\"D1\" "
    "s=\"4\"><v>0.5</v></c></row></sheetData></worksheet>";
const std::string fixed_styles =
    "<styleSheet xmlns=\"" + main_ns +
    "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"[h]:mm\"/></numFmts>"
    "<fonts><font><b/><color theme=\"4\" "
    "tint=\"0.4\"/></font></fonts><fills><fill><patternFill/></fill></fills>"
    "<borders><border/></borders><cellXfs><xf/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf "
    "numFmtId=\"164\"/>"
    "<xf numFmtId=\"21\"/></cellXfs></styleSheet>";
const std::string fixed_sst =
    "<sst xmlns=\"" + main_ns + "\"><si><t>a</t></si><si><r><t>b</t></r></si></sst>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string package;
  if (input.substr(0, 1) == "<") {
    package = wrap(std::string(input), fixed_styles, fixed_sst);
  } else if (input.substr(0, 2) == "s:") {
    package = wrap(fixed_sheet, std::string(input.substr(2)), fixed_sst);
  } else if (input.substr(0, 2) == "t:") {
    package = wrap(fixed_sheet, fixed_styles, std::string(input.substr(2)));
  } else {
    package = std::string(input);
  }
  std::unique_ptr<tabvane::xlsx::Workbook> workbook;
  try {
    workbook = tabvane::xlsx::load_workbook_from_memory(package.data(), package.size());
  } catch (const tabvane::xlsx::ReadError&) {
    return 0;
  }
  std::string text;
  for (std::size_t k = 0; k < workbook->sheet_count(); ++k) {
    const tabvane::xlsx::Sheet* loaded = nullptr;
    try {
      loaded = &workbook->sheet(k);
    } catch (const tabvane::xlsx::ReadError&) {
      continue;
    }
    const tabvane::xlsx::Sheet& sheet = *loaded;
    if (sheet.title() != workbook->sheet_title(k)) __builtin_trap();
    const tabvane::UsedSize used = sheet.used_size();
    if (workbook->find_sheet(sheet.title()) == nullptr) __builtin_trap();
    sheet.visit_cells([&](std::int64_t row, std::int32_t col) {
      if (row < 1 || row > used.rows || col < 1 || col > used.cols) __builtin_trap();
      text.clear();
      tabvane::append_cell_text(text, sheet.value(row, col));
      const std::uint32_t style = sheet.style_index(row, col);
      const tabvane::xlsx::CellFormat& format = workbook->format(style);
      if (workbook->has_own_format(style) != (style != 0)) __builtin_trap();
      text += format.number_format;
    });
    for (std::int32_t col = 1; col <= used.cols + 1; ++col) (void)sheet.column_width(col);
    (void)sheet.default_column_width();
  }
  return 0;
}
