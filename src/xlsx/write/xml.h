// A small XML writer for the package parts: escaping, numbers and cell references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tabvane::xlsx::write_detail::xml {

// Appends `s` as element text: &, <, > escaped; control characters, U+FFFE,
// U+FFFF and a literal "_xHHHH_" written as "_xHHHH_" escapes; invalid UTF-8
// replaced by U+FFFD. Tab and line feed stay as they are.
void append_text(std::string& out, std::string_view s);
// Appends s[begin, end) as append_text would within the whole of `s`: a
// "_xHHHH_" that starts in the part and ends after it is protected too.
void append_text_part(std::string& out, std::string_view s, std::size_t begin, std::size_t end);

// Appends `s` as an attribute value: like append_text, and " escaped too;
// tab, line feed and carriage return become "_xHHHH_" escapes.
void append_attr(std::string& out, std::string_view s);

// Whether `s` begins or ends with white space (needs xml:space="preserve").
bool needs_preserve(std::string_view s);

// Appends the shortest text that reads back as exactly `v` (finite values).
void append_double(std::string& out, double v);
void append_int(std::string& out, std::int64_t v);

// Appends an A1-style reference, e.g. "N5".
void append_cell_ref(std::string& out, std::uint32_t row, std::uint32_t col);
// "A1:C3", or "A1" when the range is one cell.
std::string range_ref(std::uint32_t first_row, std::uint32_t first_col, std::uint32_t last_row,
                      std::uint32_t last_col);

// Builds elements into a string: start tags stay open for attributes until
// the first child, text or end.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  // The XML declaration every part starts with.
  void declaration();
  void start(std::string_view tag);
  void attr(std::string_view name, std::string_view value);
  void attr(std::string_view name, std::int64_t value);
  void attr_double(std::string_view name, double value);
  void attr_bool(std::string_view name, bool value) { attr(name, value ? "1" : "0"); }
  void text(std::string_view s);
  // Closes the innermost element: "/>" when it has no content.
  void end(std::string_view tag);
  // A whole element holding `s` as text (with xml:space="preserve" when needed).
  void text_element(std::string_view tag, std::string_view s);

 private:
  void close_start();
  std::string& out_;
  bool open_ = false;
};

}  // namespace tabvane::xlsx::write_detail::xml
