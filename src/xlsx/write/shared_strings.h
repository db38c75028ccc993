// The shared string table: each distinct text stored once, indexed in the
// order of first use. A rich text (a text in runs of their own formats) is
// a string of its own, distinct from the plain text of the same characters.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/large_pages.h"
#include "support/text_list.h"
#include "xlsx/format.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane::xlsx::write_detail {

// Texts live in a TextList and are found through an open-addressing hash
// table of indices: a few dozen bytes per distinct text beside its characters,
// since a result workbook can hold millions of them.
class SharedStrings {
 public:
  // The index of `s`, added when new.
  std::uint32_t add(std::string_view s);
  // The same with text_hash(s) (support/text_hash.h) worked out ahead.
  std::uint32_t add(std::string_view s, std::uint64_t hash);
  // Makes room for `count` more distinct texts at once, rather than
  // growing step by step while they come. The room is claimed from the
  // system page by page as texts fill it, so a count far too large costs
  // address space, not memory. Ids and texts stay as without it.
  void reserve(std::size_t count);
  // Starts fetching the slots where a text of hash `hash` would be looked
  // up (text_hash), ahead of its add(). Changes nothing.
  void prefetch(std::uint64_t hash) const;
  // The index of the rich text `s` in `runs` (which cover it), added when new.
  std::uint32_t add_rich(std::string_view s, std::span<const TextRun> runs);
  // The characters of string `index`, a rich text's included.
  std::string_view at(std::uint32_t index) const;
  // The id of a run format (1, 2, ...), added when new; and how many there are.
  RunFontId run_font(const Font& font);
  std::size_t run_fonts() const { return run_fonts_.size(); }
  std::size_t size() const { return texts_.size(); }

  // sharedStrings.xml in three pieces, so that it can be streamed: the head
  // (`refs` is the number of cells that refer to the table), the <si>
  // elements of strings [first, last), and the tail.
  void write_head(std::string& out, std::uint64_t refs) const;
  void write_items(std::string& out, std::size_t first, std::size_t last) const;
  static void write_tail(std::string& out);
  // Cuts the strings into runs of about `bytes` characters each: the first
  // index of every run, then size().
  std::vector<std::size_t> runs(std::size_t bytes) const;

 private:
  // `s` is a plain text, or a rich one's runs and text (see add_rich);
  // `h` its hash as the table keeps it.
  std::uint32_t find_or_add(std::string_view s, std::uint32_t h, bool rich);
  // Whether `s` is the plain text last added or found.
  bool is_last(std::string_view s) const {
    return s.size() == last_.size() && texts_.size() != 0 && s == last_;
  }
  // add() of a plain text that is not the last one.
  std::uint32_t add_new(std::string_view s, std::uint64_t hash);
  bool is_rich(std::size_t index) const { return index < rich_.size() && rich_[index] != 0; }
  void write_rich(std::string& out, std::string_view stored) const;
  // A table of `size` slots (a power of two) holding those of the current one.
  void rehash(std::size_t size);

  // A slot holds a text's hash in its high half and its index into texts_
  // plus one in the low half, so that a probe reads a text only when the
  // hashes agree, and an empty slot is zero: a new table is zeroed memory
  // straight from the system, whose pages cost nothing until written.
  static constexpr std::uint64_t empty_slot = 0;
  static std::uint64_t slot_of(std::uint32_t h, std::uint32_t id) {
    return std::uint64_t{h} << 32 | (std::uint64_t{id} + 1);
  }
  static std::uint32_t id_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot) - 1; }
  // Zeroed slots, a power of two of them (see ZeroedSlots).
  using Slots = ZeroedSlots;
  TextList texts_;
  Slots slots_;
  // The slot of the text last added or found, per value of its hash's low bits.
  static constexpr std::size_t recent_slots = 4096;
  std::vector<std::uint64_t> recent_;
  std::string_view last_;  // the text last added or found, and its index
  std::uint32_t last_id_ = 0;
  // Per string whether it is rich: empty until the first rich text.
  std::vector<std::uint8_t> rich_;
  std::vector<Font> run_fonts_;  // id k at k - 1
  std::string scratch_;          // the stored form of the rich text being added
};

}  // namespace tabvane::xlsx::write_detail
