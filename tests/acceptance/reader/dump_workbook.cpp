// Prints what the reader loads from one workbook as JSON (titles, used sizes,
// cell texts, column widths), for the comparison with openpyxl.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "values/cell_value.h"
#include "xlsx/read/workbook_reader.h"

namespace {

// Bytes of 0x80 and above pass through unchanged, so UTF-8 input stays UTF-8. The cast to unsigned
// char matters: where char is signed, those bytes would be negative and fall into the
// control-character branch.
void put_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// Without a precision, to_chars gives the shortest digits that read back as the same double.
std::string shortest(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, end);
}

}  // namespace

// The whole JSON is gathered in `out` and printed once, so a ReadError halfway never leaves a
// partial document on stdout.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dump_workbook FILE.xlsx\n";
    return 2;
  }
  std::string out;
  try {
    auto workbook = tabvane::xlsx::load_workbook(argv[1]);
    out += "{\"sheets\":[";
    for (std::size_t k = 0; k < workbook->sheet_count(); ++k) {
      const auto& sheet = workbook->sheet(k);
      const auto size = sheet.used_size();
      out += k ? ",{" : "{";
      out += "\"title\":";
      put_json_string(out, sheet.title());
      out.append(",\"rows\":")
          .append(std::to_string(size.rows))
          .append(",\"cols\":")
          .append(std::to_string(size.cols));
      out += ",\"cells\":{";
      bool first = true;
      sheet.visit_cells([&](std::int64_t r, std::int32_t c) {
        const tabvane::CellValue v = sheet.value(r, c);
        // Empty values return before the comma is written, so `first` tracks what was printed, not
        // what was visited.
        if (v.empty()) return;
        out += first ? "" : ",";
        first = false;
        out.append("\"")
            .append(std::to_string(r))
            .append(",")
            .append(std::to_string(c))
            .append("\":");
        put_json_string(out, tabvane::cell_text(v));
      });
      out += "},\"widths\":{";
      first = true;
      // 16384 is the last column of an xlsx sheet; widths can be set beyond the used size.
      for (std::int32_t c = 1; c <= 16384; ++c) {
        if (auto w = sheet.column_width(c)) {
          out += first ? "" : ",";
          first = false;
          out.append("\"").append(std::to_string(c)).append("\":").append(shortest(*w));
        }
      }
      out += "}}";
    }
    out += "]}\n";
  } catch (const tabvane::xlsx::ReadError& e) {
    // Assigns rather than appends, which drops whatever was built before the error.
    out = "{\"error\":";
    put_json_string(out, e.what());
    out += "}\n";
    std::cout << out;
    return 3;
  }
  std::cout << out;
  return 0;
}
