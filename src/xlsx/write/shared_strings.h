// The shared string table: each distinct text stored once, indexed in the
// order of first use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/text_list.h"

namespace tabvane::xlsx::write_detail {

// Texts live in a TextList and are found through an open-addressing hash
// table of indices: a few dozen bytes per distinct text beside its characters,
// since a result workbook can hold millions of them.
class SharedStrings {
 public:
  // The index of `s`, added when new.
  std::uint32_t add(std::string_view s);
  std::string_view at(std::uint32_t index) const { return texts_[index]; }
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
  std::uint32_t find_or_add(std::string_view s);
  void grow();

  // A slot holds a text's hash in its high half and its index into texts_ in
  // the low half, so that a probe reads a text only when the hashes agree.
  static constexpr std::uint64_t empty_slot = ~std::uint64_t{0};
  TextList texts_;
  std::vector<std::uint64_t> slots_;  // a power of two of them
  std::string_view last_;             // the text last added or found, and its index
  std::uint32_t last_id_ = 0;
};

}  // namespace tabvane::xlsx::write_detail
