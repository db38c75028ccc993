// The shared string table and its sharedStrings.xml part.
#include "xlsx/write/shared_strings.h"

#include "xlsx/write/xml.h"

namespace tabvane::xlsx {

std::uint32_t SharedStrings::add(std::string_view s) {
  if (const auto it = index_.find(s); it != index_.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(strings_.size());
  strings_.emplace_back(s);
  index_.emplace(strings_.back(), id);
  return id;
}

void SharedStrings::write_head(std::string& out, std::uint64_t refs) const {
  xml::Writer w(out);
  w.declaration();
  out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  xml::append_int(out, static_cast<std::int64_t>(refs));
  out += "\" uniqueCount=\"";
  xml::append_int(out, static_cast<std::int64_t>(strings_.size()));
  out += "\">";
}

void SharedStrings::write_items(std::string& out, std::size_t first, std::size_t last) const {
  for (std::size_t i = first; i < last; ++i) {
    const std::string& s = strings_[i];
    out += xml::needs_preserve(s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml::append_text(out, s);
    out += "</t></si>";
  }
}

void SharedStrings::write_tail(std::string& out) { out += "</sst>"; }

}  // namespace tabvane::xlsx
