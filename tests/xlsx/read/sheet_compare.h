// Reads one worksheet or shared strings part through the scanner and through
// the expat parser alone and tells how the two results differ (for the
// reader's tests and fuzzers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xlsx/read/sheet_reader.h"
#include "xlsx/read/workbook_reader.h"

namespace tabvane::xlsx::test {

// One read of a sheet: its cells, or the error it ended with.
struct SheetRead {
  read_detail::SheetData data;
  std::optional<std::string> error;
  read_detail::SheetXmlPath path = read_detail::SheetXmlPath::Expat;
  std::uint64_t cells_counted = 0;  // the budget's count afterwards
};

inline SheetRead read_through(const read_detail::PartBytes& bytes, const std::string& part,
                              const read_detail::SheetContext& context,
                              read_detail::CellBudget budget, read_detail::SheetXmlPath first) {
  SheetRead read;
  try {
    read.path = read_detail::read_sheet_bytes(bytes, part, context, read.data, budget, first);
  } catch (const ReadError& e) {
    read.error = e.what();
  }
  read.cells_counted = budget.used;
  return read;
}

// One read of a shared strings part: its texts, or the error it ended with.
struct StringsRead {
  read_detail::SharedStrings strings;
  std::optional<std::string> error;
  read_detail::SheetXmlPath path = read_detail::SheetXmlPath::Expat;
};

inline StringsRead read_strings_through(const read_detail::PartBytes& bytes,
                                        const std::string& part, read_detail::SheetXmlPath first) {
  StringsRead read;
  try {
    read.path = read_detail::read_shared_strings_bytes(bytes, part, read.strings, first);
  } catch (const ReadError& e) {
    read.error = e.what();
  }
  return read;
}

// How two reads of shared strings differ (empty when they do not): the
// error, the count, each text. The texts read before an error count too.
inline std::string difference(const StringsRead& a, const StringsRead& b) {
  if (a.error != b.error) {
    return "errors differ: '" + a.error.value_or("none") + "' and '" + b.error.value_or("none") +
           "'";
  }
  if (a.strings.size() != b.strings.size()) {
    return "counts differ: " + std::to_string(a.strings.size()) + " and " +
           std::to_string(b.strings.size());
  }
  for (std::size_t k = 0; k < a.strings.size(); ++k) {
    if (a.strings[k] != b.strings[k]) return "texts differ at item " + std::to_string(k);
  }
  return {};
}

// The bytes of `xml`, streamed in pieces of the given sizes in turn (the
// last size repeats).
inline read_detail::PartBytes bytes_in_pieces(const std::string& xml,
                                              std::vector<std::size_t> sizes) {
  return
      [&xml, sizes = std::move(sizes)](const std::function<void(const char*, std::size_t)>& sink) {
        std::size_t at = 0;
        for (std::size_t k = 0; at < xml.size(); k = std::min(k + 1, sizes.size() - 1)) {
          const std::size_t n = std::min(std::max<std::size_t>(sizes[k], 1), xml.size() - at);
          sink(xml.data() + at, n);
          at += n;
        }
      };
}

inline bool same_value(const CellValue& a, const CellValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::Text:
      return a.text == b.text;
    case ValueKind::Double:
      return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    default:
      return a.i == b.i;
  }
}

inline std::string where(std::int64_t row, std::int32_t col) {
  return "cell (" + std::to_string(row) + ", " + std::to_string(col) + ")";
}

// How two reads differ (empty when they do not): the error, the used size,
// which cells are stored, each cell's value and style, the column widths.
inline std::string difference(const SheetRead& a, const SheetRead& b,
                              const read_detail::SharedStrings& sst) {
  if (a.error != b.error) {
    return "errors differ: '" + a.error.value_or("none") + "' and '" + b.error.value_or("none") +
           "'";
  }
  // A sheet that fails gives its cells back to the workbook's budget, so
  // only a read that succeeds must have counted the same.
  if (a.error) return {};
  if (a.cells_counted != b.cells_counted) return "the cell budgets differ";
  const auto size_a = a.data.used_size(), size_b = b.data.used_size();
  if (size_a.rows != size_b.rows || size_a.cols != size_b.cols) return "used sizes differ";
  std::vector<std::pair<std::int64_t, std::int32_t>> cells_a, cells_b;
  a.data.visit_cells([&](std::int64_t r, std::int32_t c) { cells_a.emplace_back(r, c); });
  b.data.visit_cells([&](std::int64_t r, std::int32_t c) { cells_b.emplace_back(r, c); });
  if (cells_a != cells_b) return "the stored cells differ";
  for (const auto& [r, c] : cells_a) {
    if (!same_value(a.data.value(sst, r, c), b.data.value(sst, r, c)))
      return "values differ at " + where(r, c);
    if (a.data.style_index(r, c) != b.data.style_index(r, c))
      return "styles differ at " + where(r, c);
  }
  for (std::int32_t c = 1; c <= 16384; ++c) {
    if (a.data.column_width(c) != b.data.column_width(c))
      return "widths of column " + std::to_string(c) + " differ";
  }
  if (a.data.default_column_width() != b.data.default_column_width())
    return "default widths differ";
  return {};
}

}  // namespace tabvane::xlsx::test
