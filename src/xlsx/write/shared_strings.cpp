// The shared string table and its sharedStrings.xml part.
#include "xlsx/write/shared_strings.h"

#include <functional>

#include "xlsx/write/xml.h"

namespace tabvane::xlsx::write_detail {
namespace {

std::uint32_t hash_of(std::string_view s) {
  const std::size_t h = std::hash<std::string_view>{}(s);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

void SharedStrings::grow() {
  std::vector<std::uint64_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, empty_slot);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t slot : slots_) {
    if (slot == empty_slot) continue;
    std::size_t k = (slot >> 32) & mask;
    while (slots[k] != empty_slot) k = (k + 1) & mask;
    slots[k] = slot;
  }
  slots_ = std::move(slots);
}

std::uint32_t SharedStrings::add(std::string_view s) {
  // A text written twice in a row (a detail row's two joined texts, mostly
  // equal) is found without hashing it again.
  if (s.size() == last_.size() && texts_.size() != 0 && s == last_) return last_id_;
  last_id_ = find_or_add(s);
  last_ = texts_[last_id_];
  return last_id_;
}

std::uint32_t SharedStrings::find_or_add(std::string_view s) {
  if ((texts_.size() + 1) * 2 > slots_.size()) grow();
  const std::uint32_t h = hash_of(s);
  const std::size_t mask = slots_.size() - 1;
  std::size_t k = h & mask;
  for (; slots_[k] != empty_slot; k = (k + 1) & mask) {
    const std::uint64_t slot = slots_[k];
    const auto i = static_cast<std::uint32_t>(slot);
    if (slot >> 32 == h && texts_[i] == s) return i;
  }
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.add(s);
  slots_[k] = std::uint64_t{h} << 32 | id;
  return id;
}

void SharedStrings::write_head(std::string& out, std::uint64_t refs) const {
  xml::Writer w(out);
  w.declaration();
  out += "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"";
  xml::append_int(out, static_cast<std::int64_t>(refs));
  out += "\" uniqueCount=\"";
  xml::append_int(out, static_cast<std::int64_t>(texts_.size()));
  out += "\">";
}

void SharedStrings::write_items(std::string& out, std::size_t first, std::size_t last) const {
  for (std::size_t i = first; i < last; ++i) {
    const std::string_view s = texts_[i];
    out += xml::needs_preserve(s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml::append_text(out, s);
    out += "</t></si>";
  }
}

void SharedStrings::write_tail(std::string& out) { out += "</sst>"; }

std::vector<std::size_t> SharedStrings::runs(std::size_t bytes) const {
  std::vector<std::size_t> starts{0};
  std::size_t run = 0;
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (run >= bytes) {
      starts.push_back(i);
      run = 0;
    }
    run += texts_[i].size() + 16;  // the <si><t> markup
  }
  starts.push_back(texts_.size());
  return starts;
}

}  // namespace tabvane::xlsx::write_detail
