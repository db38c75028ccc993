// The shared string table: each distinct text stored once, indexed in the
// order of first use.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tabvane::xlsx {

class SharedStrings {
 public:
  // The index of `s`, added when new.
  std::uint32_t add(std::string_view s);
  const std::string& at(std::uint32_t index) const { return strings_[index]; }
  std::size_t size() const { return strings_.size(); }

  // sharedStrings.xml in three pieces, so that it can be streamed: the head
  // (`refs` is the number of cells that refer to the table), the <si>
  // elements of strings [first, last), and the tail.
  void write_head(std::string& out, std::uint64_t refs) const;
  void write_items(std::string& out, std::size_t first, std::size_t last) const;
  static void write_tail(std::string& out);

 private:
  std::deque<std::string> strings_;  // stable addresses for the index's keys
  std::unordered_map<std::string_view, std::uint32_t> index_;
};

}  // namespace tabvane::xlsx
