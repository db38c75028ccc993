// Writes control characters out as visible escapes.
#include "support/escape.h"

#include <cstdio>

#include "support/utf8.h"

namespace tabvane {
namespace {

void append_hex(std::string& out, const char* form, unsigned value) {
  char buf[12];
  const int n = std::snprintf(buf, sizeof buf, form, value);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Moves pos past what it read, which lets the loop end; a malformed byte comes back as 0xDC00
    // plus its value, so 0xFF arrives as 0xDCFF and is written as \xFF.
    const char32_t cp = utf8::next(text, pos);
    if (cp == U'\n') {
      out += "\\n";
    } else if (cp == U'\r') {
      out += "\\r";
    } else if (cp == U'\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      append_hex(out, "\\x%02X", static_cast<unsigned>(cp));
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      append_hex(out, "\\u%04X", static_cast<unsigned>(cp));
    } else if (cp >= 0xDC80 && cp <= 0xDCFF && pos - start == 1) {
      // A byte that does not begin a well-formed sequence.
      append_hex(out, "\\x%02X", static_cast<unsigned>(cp - 0xDC00));
    } else {
      // Copies the source bytes from start to pos instead of encoding cp again, so multi-byte
      // characters stay unchanged.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace tabvane
