// The shared string table and its sharedStrings.xml part.
#include "xlsx/write/shared_strings.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "support/large_pages.h"
#include "support/text_hash.h"
#include "support/varint.h"
#include "xlsx/write/xml.h"

namespace tabvane::xlsx::write_detail {
namespace {

// The 32 bits of a text's hash that the table keeps.
std::uint32_t short_hash(std::uint64_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); }

// A rich text is stored as the number of its runs, each run's bytes and
// font id, as variable-length numbers, then its characters.
std::uint64_t read_number(std::string_view stored, std::size_t& at) {
  std::uint64_t v = 0;
  const auto* const start = reinterpret_cast<const std::uint8_t*>(stored.data());
  at = static_cast<std::size_t>(get_varint(start + at, v) - start);
  return v;
}

void put_number(std::string& out, std::uint64_t v) {
  std::uint8_t buf[max_varint_bytes];
  out.append(reinterpret_cast<const char*>(buf),
             static_cast<std::size_t>(put_varint(buf, v) - buf));
}

// The characters of a stored rich text.
std::string_view rich_characters(std::string_view stored) {
  std::size_t at = 0;
  const std::uint64_t count = read_number(stored, at);
  for (std::uint64_t k = 0; k < 2 * count; ++k) read_number(stored, at);
  return stored.substr(at);
}

// The run properties: the font's members in the order the format lists them.
void write_run_format(std::string& out, const Font& f) {
  out += "<rPr>";
  if (f.name) {
    out += "<rFont val=\"";
    xml::append_attr(out, *f.name);
    out += "\"/>";
  }
  auto number = [&out](const char* tag, std::int64_t v) {
    out += '<';
    out += tag;
    out += " val=\"";
    xml::append_int(out, v);
    out += "\"/>";
  };
  if (f.charset) number("charset", *f.charset);
  if (f.family) number("family", *f.family);
  if (f.bold) out += "<b/>";
  if (f.italic) out += "<i/>";
  if (f.strike) out += "<strike/>";
  if (f.outline) out += "<outline/>";
  if (f.shadow) out += "<shadow/>";
  if (f.condense) out += "<condense/>";
  if (f.extend) out += "<extend/>";
  if (f.color.kind == Color::Kind::Auto) {
    out += "<color auto=\"1\"/>";
  } else if (f.color.kind == Color::Kind::Rgb) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "<color rgb=\"";
    for (int shift = 28; shift >= 0; shift -= 4) out += digits[(f.color.argb >> shift) & 0xF];
    out += "\"/>";
  }
  if (f.size) {
    out += "<sz val=\"";
    xml::append_double(out, *f.size);
    out += "\"/>";
  }
  if (!f.underline.empty()) {
    out += "<u";
    if (f.underline != "single") {
      out += " val=\"";
      xml::append_attr(out, f.underline);
      out += '"';
    }
    out += "/>";
  }
  if (!f.vert_align.empty() && f.vert_align != "baseline") {
    out += "<vertAlign val=\"";
    xml::append_attr(out, f.vert_align);
    out += "\"/>";
  }
  out += "</rPr>";
}

}  // namespace

void SharedStrings::rehash(std::size_t size) {
  Slots fresh(size);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const std::uint64_t slot = slots_[i];
    if (slot == empty_slot) continue;
    std::size_t k = (slot >> 32) & mask;
    while (fresh[k] != empty_slot) k = (k + 1) & mask;
    fresh[k] = slot;
  }
  slots_ = std::move(fresh);
}

void SharedStrings::reserve(std::size_t count) {
  // At most half the slots taken, as when the table grows.
  const std::size_t texts = texts_.size() + count;
  if (texts > (std::size_t{1} << 31) || texts * 2 <= slots_.size()) return;
  rehash(std::max<std::size_t>(std::bit_ceil(texts * 2), 1024));
}

std::uint32_t SharedStrings::add(std::string_view s) {
  // A text written twice in a row (a detail row's two joined texts, mostly
  // equal) is found without hashing it again.
  if (is_last(s)) return last_id_;
  return add_new(s, text_hash(s));
}

std::uint32_t SharedStrings::add(std::string_view s, std::uint64_t hash) {
  if (is_last(s)) return last_id_;
  return add_new(s, hash);
}

std::uint32_t SharedStrings::add_new(std::string_view s, std::uint64_t hash) {
  last_id_ = find_or_add(s, short_hash(hash), false);
  last_ = texts_[last_id_];
  return last_id_;
}

void SharedStrings::prefetch(std::uint64_t hash) const {
#if defined(__GNUC__)
  if (slots_.size() == 0) return;
  const std::uint32_t h = short_hash(hash);
  __builtin_prefetch(slots_.data() + (h & (slots_.size() - 1)));
#else
  static_cast<void>(hash);
#endif
}

std::uint32_t SharedStrings::add_rich(std::string_view s, std::span<const TextRun> runs) {
  scratch_.clear();
  put_number(scratch_, runs.size());
  for (const TextRun& run : runs) {
    put_number(scratch_, run.bytes);
    put_number(scratch_, run.font);
  }
  scratch_ += s;
  // A rich text's hash differs from a plain text's of the same bytes.
  return find_or_add(scratch_, short_hash(text_hash(scratch_)) ^ 0x9E3779B9u, true);
}

std::string_view SharedStrings::at(std::uint32_t index) const {
  if (!is_rich(index)) return texts_[index];
  return rich_characters(texts_[index]);
}

RunFontId SharedStrings::run_font(const Font& font) {
  const auto it = std::find(run_fonts_.begin(), run_fonts_.end(), font);
  if (it != run_fonts_.end()) return static_cast<RunFontId>(it - run_fonts_.begin() + 1);
  run_fonts_.push_back(font);
  return static_cast<RunFontId>(run_fonts_.size());
}

std::uint32_t SharedStrings::find_or_add(std::string_view s, std::uint32_t h, bool rich) {
  if ((texts_.size() + 1) * 2 > slots_.size())
    rehash(slots_.size() == 0 ? 1024 : slots_.size() * 2);
  // The few thousand texts met most often (the words of a column) are found
  // in the small table of recent ones, which stays in the cache, rather
  // than in the large one.
  if (recent_.empty()) recent_.assign(recent_slots, empty_slot);
  std::uint64_t& recent = recent_[h & (recent_slots - 1)];
  if (recent >> 32 == h) {
    const std::uint32_t i = id_of(recent);
    if (i < texts_.size() && is_rich(i) == rich && texts_[i] == s) return i;
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t k = h & mask;
  for (; slots_[k] != empty_slot; k = (k + 1) & mask) {
    const std::uint64_t slot = slots_[k];
    const std::uint32_t i = id_of(slot);
    if (slot >> 32 == h && is_rich(i) == rich && texts_[i] == s) {
      recent = slot;
      return i;
    }
  }
  const auto id = static_cast<std::uint32_t>(texts_.size());
  texts_.add(s);
  if (rich || !rich_.empty()) {
    rich_.resize(texts_.size(), 0);
    rich_[id] = rich ? 1 : 0;
  }
  slots_[k] = slot_of(h, id);
  recent = slots_[k];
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
    if (is_rich(i)) {
      write_rich(out, s);
      continue;
    }
    out += xml::needs_preserve(s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    xml::append_text(out, s);
    out += "</t></si>";
  }
}

// <si> of runs <r>, each with its format unless it has the cell's font. An
// escape-like "_xHHHH_" is protected with the whole text in view, so a run
// boundary inside it reads back the same.
void SharedStrings::write_rich(std::string& out, std::string_view stored) const {
  const std::string_view text = rich_characters(stored);
  std::size_t at = 0;
  const std::uint64_t count = read_number(stored, at);
  out += "<si>";
  std::size_t begin = 0;
  for (std::uint64_t k = 0; k < count; ++k) {
    const auto bytes = static_cast<std::size_t>(read_number(stored, at));
    const auto font = static_cast<std::size_t>(read_number(stored, at));
    const std::string_view piece = text.substr(begin, bytes);
    out += "<r>";
    if (font != 0) write_run_format(out, run_fonts_[font - 1]);
    out += xml::needs_preserve(piece) ? "<t xml:space=\"preserve\">" : "<t>";
    xml::append_text_part(out, text, begin, begin + bytes);
    out += "</t></r>";
    begin += bytes;
  }
  out += "</si>";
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
