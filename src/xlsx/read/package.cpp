// The package structure of a workbook: which parts hold the workbook, its
// worksheets, shared strings, styles and theme, found through relationships.
#include "xlsx/read/package.h"

#include <map>
#include <string_view>

#include "support/ascii.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/xml.h"

namespace tabvane::xlsx::read_detail {
namespace {

// Follows relationships from the package root to the workbook part, and from there to its sheets,
// shared strings, styles and theme, yielding zip names for later readers. read_rels turns one
// .rels part into a map by id, its targets already resolved against the source's folder; find_type
// searches that map by type, while the sheet list looks entries up by id. The workbook part must
// be settled first, because its name decides where its own relationships lie. A missing workbook
// part or sheet relationship throws ReadError; absent strings, styles or theme leave an empty
// name.
struct Relationship {
  std::string type;    // the last segment of the type URI, e.g. "worksheet"
  std::string target;  // resolved zip name
};

std::string directory_of(const std::string& part) {
  // "xl/workbook.xml" gives "xl"; a name without a slash gives "", which stands for the package
  // root.
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// Resolves a relationship target against the folder of its source part.
std::string resolve(const std::string& base_dir, std::string_view target) {
  std::string decoded;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // "%20" becomes a space; a '%' without two hex digits after it stays as written. Decoding
    // comes before the split below, so an encoded slash separates segments too.
    if (target[i] == '%' && i + 2 < target.size() && hex_digit_value(target[i + 1]) >= 0 &&
        hex_digit_value(target[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(hex_digit_value(target[i + 1]) * 16 + hex_digit_value(target[i + 2]));
      i += 2;
    } else {
      decoded += target[i] == '\\' ? '/' : target[i];
    }
  }
  // A leading slash counts from the package root and ignores base_dir: with base "xl",
  // "/xl/styles.xml" gives "xl/styles.xml" and "styles.xml" gives the same.
  std::string path = !decoded.empty() && decoded.front() == '/' ? decoded.substr(1)
                     : base_dir.empty()                         ? decoded
                                                                : base_dir + "/" + decoded;
  std::vector<std::string> segments;
  std::size_t start = 0;
  // The bound is inclusive, so an empty path or trailing slash yields one last empty segment,
  // dropped below; start then passes the size and ends the loop.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the root is ignored: "../../a.xml" from "xl" gives "a.xml".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// The relationships of `source` (a part name, or "" for the package), by id.
std::map<std::string, Relationship> read_rels(const ZipArchive& zip, const std::string& source,
                                              bool required) {
  const std::string dir = directory_of(source);
  const std::string name = source.substr(dir.empty() ? 0 : dir.size() + 1);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty source gives "_rels/.rels".
  const std::string rels_part = (dir.empty() ? "" : dir + "/") + "_rels/" + name + ".rels";
  std::map<std::string, Relationship> out;
  if (!zip.contains(rels_part)) {
    if (required) throw ReadError(rels_part + ": the part is missing");
    return out;
  }
  pugi::xml_document doc =
      parse_document(rels_part, zip.read(rels_part), Vocabulary::Relationships);
  for (pugi::xml_node rel : doc.document_element().children()) {
    if (!is(rel, "Relationship")) continue;
    // External targets lie outside the zip, so they must not be resolved to part names.
    if (std::string_view(attr(rel, "TargetMode").value()) == "External") continue;
    std::string_view type = attr(rel, "Type").value();
    // Strict and Transitional files use different URI prefixes; the last segment matches in both.
    type = type.substr(type.rfind('/') == std::string_view::npos ? 0 : type.rfind('/') + 1);
    // With a repeated id, emplace keeps the first relationship.
    out.emplace(attr(rel, "Id").value(),
                Relationship{std::string(type), resolve(dir, attr(rel, "Target").value())});
  }
  return out;
}

std::string find_type(const std::map<std::string, Relationship>& rels, std::string_view type) {
  // The map runs in text order of ids, so among several of one type "rId10" wins over "rId2".
  for (const auto& [id, rel] : rels) {
    if (rel.type == type) return rel.target;
  }
  return {};
}

// The kind of a listed sheet whose relationship is not a worksheet's.
ListedSheetKind listed_kind(std::string_view type) {
  if (type == "chartsheet") return ListedSheetKind::ChartSheet;
  if (type == "dialogsheet") return ListedSheetKind::DialogSheet;
  if (type == "xlMacrosheet" || type == "xlIntlMacrosheet") return ListedSheetKind::MacroSheet;
  return ListedSheetKind::Other;
}

}  // namespace

Package read_package(const ZipArchive& zip) {
  Package package;
  package.workbook_part = find_type(read_rels(zip, "", false), "officeDocument");
  // A relationship naming a part absent from the zip falls back to the usual name, just as a
  // missing relationship does.
  if (package.workbook_part.empty() || !zip.contains(package.workbook_part)) {
    if (!zip.contains("xl/workbook.xml")) {
      throw ReadError(
          "the package has no workbook part (no officeDocument relationship, no xl/workbook.xml)");
    }
    package.workbook_part = "xl/workbook.xml";
  }
  const auto rels = read_rels(zip, package.workbook_part, true);
  package.shared_strings_part = find_type(rels, "sharedStrings");
  package.styles_part = find_type(rels, "styles");
  package.theme_part = find_type(rels, "theme");

  // The document owns the text behind the nodes and views below, so it must outlive them.
  pugi::xml_document doc = parse_document(package.workbook_part, zip.read(package.workbook_part));
  pugi::xml_node workbook = doc.document_element();
  if (!is(workbook, "workbook"))
    throw ReadError(package.workbook_part + ": the root element is not a workbook");
  if (pugi::xml_node pr = child(workbook, "workbookPr")) {
    // An absent attribute reads as empty text and leaves the 1900 date system.
    const std::string_view v = attr(pr, "date1904").value();
    package.date1904 = v == "1" || v == "true";
  }
  std::size_t listed = 0;
  for (pugi::xml_node sheet : child(workbook, "sheets").children()) {
    if (!is(sheet, "sheet")) continue;
    // Counted before the entry is stored, whatever its kind: sheet 10000 passes and the next one
    // throws.
    if (++listed > max_listed_sheets) {
      throw ReadError(package.workbook_part + ": the workbook lists more than " +
                      std::to_string(max_listed_sheets) + " sheets; refused");
    }
    const std::string title = attr(sheet, "name").value();
    const std::string id = attr(sheet, "r:id").value();
    // Excel keeps the entries of removed VBA module sheets with an empty
    // relationship id: nothing to read, but no fault of the workbook.
    if (id.empty()) {
      package.other_sheets.push_back({title, ListedSheetKind::WithoutPart});
      continue;
    }
    auto it = rels.find(id);
    if (it == rels.end()) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): an error text, built once
      throw ReadError(package.workbook_part + ": sheet '" + title + "' names relationship '" + id +
                      "', which the workbook's relationships do not hold");
    }
    const std::string& type = it->second.type;
    // The relationship type alone decides the kind, not the target's name or folder.
    if (type == "worksheet") {
      package.sheets.push_back({title, it->second.target});
    } else {
      package.other_sheets.push_back({title, listed_kind(type)});
    }
  }
  return package;
}

}  // namespace tabvane::xlsx::read_detail
