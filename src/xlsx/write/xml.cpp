// A small XML writer for the package parts: escaping, numbers and cell references.
#include "xlsx/write/xml.h"

#include <array>
#include <charconv>
#include <cmath>

#include "support/ascii.h"
#include "support/sheet_grid.h"
#include "support/utf8.h"

namespace tabvane::xlsx::write_detail::xml {
namespace {

// Whether s[i] starts "_xHHHH_", which a reader would decode.
bool starts_escape(std::string_view s, std::size_t i) {
  // The length test comes first so that the fixed offsets up to i + 6 stay inside `s`; "_x000D_"
  // is just long enough at i = 0. Either case of x and of the hex digits counts.
  return i + 7 <= s.size() && s[i] == '_' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
         hex_digit_value(s[i + 2]) >= 0 && hex_digit_value(s[i + 3]) >= 0 &&
         hex_digit_value(s[i + 4]) >= 0 && hex_digit_value(s[i + 5]) >= 0 && s[i + 6] == '_';
}

// Writes exactly four hex digits, so `cp` must not exceed 0xFFFF; 0x0D gives "_x000D_".
void append_hex_escape(std::string& out, std::uint32_t cp) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "_x";
  out += digits[(cp >> 12) & 0xF];
  out += digits[(cp >> 8) & 0xF];
  out += digits[(cp >> 4) & 0xF];
  out += digits[cp & 0xF];
  out += '_';
}

// The shared escaper; `attribute` selects the attribute rules.
// Escapes s[begin, stop), looking at the rest of `s` for what follows.
void append_escaped(std::string& out, std::string_view s, bool attribute, std::size_t begin,
                    std::size_t stop) {
  // Bytes from `run` up to `i` need no change and are not yet copied; they go out in one append
  // when a special byte or the end is reached.
  std::size_t run = begin;  // start of the pending run of plain bytes
  std::size_t i = begin;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < stop) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '<' && c != '>' && c != '&' && c != '_' &&
        !(attribute && c == '"')) {
      ++i;
      continue;
    }
    // The pending bytes must go out before the replacement, or the output order would change.
    flush();
    std::size_t step = 1;
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '_') {
      // Only the underscore is escaped: "_x000D_" becomes "_x005F_x000D_", where the underscore
      // appended next completes "_x005F_". A reader decodes that back to "_" and leaves the rest
      // literal.
      if (starts_escape(s, i)) out += "_x005F";
      out += '_';
    } else if (c < 0x20) {
      // A carriage return is escaped even in text, since XML parsers turn a raw one into a line
      // feed; raw tabs and line feeds in attributes would become spaces.
      if (!attribute && (c == '\t' || c == '\n')) {
        out += static_cast<char>(c);
      } else {
        append_hex_escape(out, c);
      }
    } else {
      std::size_t end = i;
      const char32_t cp = utf8::next(s, end);
      step = end - i;
      if (utf8::is_malformed(cp)) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      } else if (cp == 0xFFFE || cp == 0xFFFF) {
        append_hex_escape(out, cp);
      } else {
        out.append(s.data() + i, step);
      }
    }
    // Moving `run` past the handled bytes keeps a later flush from copying them again.
    i += step;
    run = i;
  }
  flush();
}

// Appends ` name="`: the start of an attribute, before its value and closing quote.
void open_attribute(std::string& out, std::string_view name) {
  out += ' ';
  out += name;
  out += "=\"";
}

}  // namespace

void append_text(std::string& out, std::string_view s) {
  append_escaped(out, s, false, 0, s.size());
}

// Both bounds should lie on character boundaries: decoding sees all of `s`, so a character
// straddling `end` is not cut there.
void append_text_part(std::string& out, std::string_view s, std::size_t begin, std::size_t end) {
  append_escaped(out, s, false, begin, end);
}

void append_attr(std::string& out, std::string_view s) {
  append_escaped(out, s, true, 0, s.size());
}

bool needs_preserve(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return !s.empty() && (blank(s.front()) || blank(s.back()));
}

// The shortest form of a double takes at most 24 characters, so the buffer suffices; to_chars
// ignores the locale and adds no terminator, hence the append up to res.ptr.
void append_double(std::string& out, double v) {
  std::array<char, 32> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), res.ptr);
}

void append_int(std::string& out, std::int64_t v) {
  std::array<char, 24> buf;
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), res.ptr);
}

void append_cell_ref(std::string& out, std::uint32_t row, std::uint32_t col) {
  append_column_letters(out, col);
  append_int(out, row);
}

std::string range_ref(std::uint32_t first_row, std::uint32_t first_col, std::uint32_t last_row,
                      std::uint32_t last_col) {
  std::string out;
  append_cell_ref(out, first_row, first_col);
  // The corners are written as given, without being put in order.
  if (first_row != last_row || first_col != last_col) {
    out += ':';
    append_cell_ref(out, last_row, last_col);
  }
  return out;
}

void Writer::declaration() {
  out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
}

void Writer::close_start() {
  if (open_) {
    out_ += '>';
    open_ = false;
  }
}

void Writer::start(std::string_view tag) {
  close_start();
  out_ += '<';
  out_ += tag;
  open_ = true;
}

// Must follow start() before any child or text, because nothing here checks that the tag is still
// open. Only the value is escaped, not the name.
void Writer::attr(std::string_view name, std::string_view value) {
  open_attribute(out_, name);
  append_attr(out_, value);
  out_ += '"';
}

void Writer::attr(std::string_view name, std::int64_t value) {
  open_attribute(out_, name);
  append_int(out_, value);
  out_ += '"';
}

void Writer::attr_double(std::string_view name, double value) {
  open_attribute(out_, name);
  append_double(out_, value);
  out_ += '"';
}

// Even an empty `s` closes the start tag, so end() then writes a full end tag.
void Writer::text(std::string_view s) {
  close_start();
  append_text(out_, s);
}

// `open_` is still set only when nothing followed the start tag. No stack of tags is kept, so the
// caller must pass the matching one: start a, start b, end b, end a gives "<a><b/></a>".
void Writer::end(std::string_view tag) {
  if (open_) {
    out_ += "/>";
    open_ = false;
    return;
  }
  out_ += "</";
  out_ += tag;
  out_ += '>';
}

void Writer::text_element(std::string_view tag, std::string_view s) {
  start(tag);
  // The attribute has to be added before close_start() ends the tag.
  if (needs_preserve(s)) attr("xml:space", "preserve");
  close_start();
  append_text(out_, s);
  out_ += "</";
  out_ += tag;
  out_ += '>';
}

}  // namespace tabvane::xlsx::write_detail::xml
