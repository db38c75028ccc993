// Small .xlsx packages in memory around fuzzed XML parts.
#include "fuzz_package.h"

#include <zlib.h>

#include <cstdint>

namespace tabvane::fuzz {

namespace {

// These strings must stay above the fixed parts at the end: globals in one source file are
// initialised in order of definition, and the fixed parts are built from main_ns.
const std::string main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string pkg_ns = "http://schemas.openxmlformats.org/package/2006/relationships";

// Zip fields are little-endian, so the low byte goes first.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04, which
// begin with "PK".
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Covers what could end a double-quoted attribute or open markup; other bytes pass through
// unchanged, including invalid UTF-8 and control characters.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Nothing is escaped here, so the arguments must already be fit for an attribute; wrap passes only
// fixed text and numbers.
std::string relationship(const std::string& id, const std::string& type,
                         const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + rel_ns + "/" + type + "\" Target=\"" + target +
         "\"/>";
}

}  // namespace

// One pass writes each local header with its data to the output and gathers the matching central
// record on the side; the directory and the end record follow. With no parts, only the 22-byte end
// record remains.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string out;
  std::string directory;
  for (const auto& [name, data] : parts) {
    // The checksum is taken from the data as given, so a mutated part still matches it and gets
    // through to the XML parser.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Taken before the header is appended, because the central record must point at the start of
    // the local header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    put32(out, 0x04034b50);
    // Version 2.0, no flags, method 0 (stored), then time and date. 0x21 is 1 January 1980, the
    // first valid DOS date: month 1 shifted by five bits, plus day 1.
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
    // Stored data has equal compressed and uncompressed sizes, so the size is written twice.
    put32(out, crc), put32(out, size), put32(out, size);
    put16(out, static_cast<unsigned>(name.size())), put16(out, 0);
    out += name;
    out += data;
    put32(directory, 0x02014b50);
    put16(directory, 20), put16(directory, 20), put16(directory, 0), put16(directory, 0);
    put16(directory, 0), put16(directory, 0x21);
    put32(directory, crc), put32(directory, size), put32(directory, size);
    put16(directory, static_cast<unsigned>(name.size())), put16(directory, 0);
    put16(directory, 0), put16(directory, 0), put16(directory, 0);
    // The last field is the local header's offset, by which readers find the entry.
    put32(directory, 0), put32(directory, offset);
    directory += name;
  }
  // Must be read before the directory is appended, as the end record needs the directory's start.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0);
  put16(out, static_cast<unsigned>(parts.size())), put16(out, static_cast<unsigned>(parts.size()));
  put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, directory_offset);
  put16(out, 0);
  return out;
}

std::string wrap(const PackageParts& parts) {
  std::vector<std::string> sheets = parts.sheets;
  // Works on a copy of the list, so the fallback sheet does not touch the caller's parts.
  if (sheets.empty()) sheets.push_back(fixed_sheet);
  std::string rels = "<Relationships xmlns=\"" + pkg_ns + "\">";
  std::string sheet_list;
  std::vector<std::pair<std::string, std::string>> entries;
  // One number ties the three places together: the first sheet is rId1 in the relationships, rId1
  // in the sheet list and sheet1.xml as a part.
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    // Names are escaped so that fuzzed text stays inside the attribute, while the sheet XML goes
    // in raw. With one name for two sheets, the second is called "Sheet2"; surplus names are
    // ignored.
    const std::string name =
        k < parts.sheet_names.size() ? escaped(parts.sheet_names[k]) : "Sheet" + n;
    rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
    sheet_list += "<sheet name=\"" + name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    entries.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[k]);
  }
  // An optional part and its relationship are added or left out together, so no relationship
  // points at a part the package lacks. The letter ids cannot clash with the numbered sheet ids.
  if (!parts.styles.empty()) {
    rels += relationship("rIdS", "styles", "styles.xml");
    entries.emplace_back("xl/styles.xml", parts.styles);
  }
  if (!parts.shared_strings.empty()) {
    rels += relationship("rIdT", "sharedStrings", "sharedStrings.xml");
    entries.emplace_back("xl/sharedStrings.xml", parts.shared_strings);
  }
  rels += "</Relationships>";
  entries.emplace_back("xl/_rels/workbook.xml.rels", std::move(rels));
  entries.emplace_back("xl/workbook.xml", "<workbook xmlns=\"" + main_ns + "\" xmlns:r=\"" +
                                              rel_ns + "\"><sheets>" + sheet_list +
                                              "</sheets></workbook>");
  entries.emplace_back("_rels/.rels",
                       "<Relationships xmlns=\"" + pkg_ns + "\">" +
                           relationship("rId1", "officeDocument", "xl/workbook.xml") +
                           "</Relationships>");
  return stored_zip(entries);
}

// The s values index the cellXfs of fixed_styles and B1's 1 picks the second shared string, "b",
// so the three fixed parts need to change together. C1 holds 1.25 days, which is 30:00 under the
// format [h]:mm.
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
const std::string fixed_shared_strings =
    "<sst xmlns=\"" + main_ns + "\"><si><t>a</t></si><si><r><t>b</t></r></si></sst>";

// There is one piece more than there are separators, empty ones included: "a|b|" cut at "|" gives
// "a", "b" and "". The pieces are views into `text`, whose characters must outlive them. The
// separator must not be empty, since each step advances by its length.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
      out.push_back(text);
      return out;
    }
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace tabvane::fuzz
