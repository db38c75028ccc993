// Streamed reading of shared strings and worksheet parts into compact storage.
#include "xlsx/read/sheet_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "support/ascii.h"
#include "support/sheet_grid.h"
#include "support/utf8.h"
#include "xlsx/read/number_text.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/read/xml.h"
#include "xlsx/read/xml_scan.h"

namespace tabvane::xlsx::read_detail {
namespace {

constexpr std::int64_t max_rows = max_sheet_rows;
constexpr std::int32_t max_cols = static_cast<std::int32_t>(max_sheet_columns);

std::string_view trim(std::string_view s) { return trim_xml_space(s); }

// Appends a piece of a text that one cell or shared string collects.
void append_text(std::string& text, const char* data, std::size_t size, const std::string& part) {
  if (size > max_text_bytes - text.size()) {
    throw ReadError(part + ": a text is longer than " + std::to_string(max_text_bytes) + " bytes");
  }
  text.append(data, size);
}

// The UTF-16 unit of an escape "_xHHHH_" at `pos`, or -1.
int escape_at(const std::string& s, std::size_t pos) {
  if (pos + 7 > s.size() || s[pos] != '_' || s[pos + 1] != 'x' || s[pos + 6] != '_') return -1;
  int v = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int d = hex_digit_value(s[pos + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Whether a name is `literal` (compared inline: element names are short).
template <std::size_t N>
bool named(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// The value of a text that is an optional sign and 1 to 18 decimal digits
// (always within 64 bits), else nullopt.
std::optional<std::int64_t> plain_integer(std::string_view text) {
  std::size_t pos = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) pos = 1;
  const std::size_t digits = text.size() - pos;
  if (digits == 0 || digits > 18) return std::nullopt;
  std::int64_t v = 0;
  for (; pos < text.size(); ++pos) {
    const auto d = static_cast<unsigned>(text[pos] - '0');
    if (d > 9) return std::nullopt;
    v = v * 10 + static_cast<std::int64_t>(d);
  }
  return negative ? -v : v;
}

// parse_integer(text), with the common form read in one pass.
std::optional<std::int64_t> integer(std::string_view text) {
  if (const auto v = plain_integer(text)) return v;
  return parse_integer(text);
}

// Parses a cell reference such as "B12" into (row, col); throws on a bad or out-of-bounds one.
std::pair<std::int64_t, std::int32_t> parse_ref(std::string_view ref, const std::string& part) {
  std::size_t pos = 0;
  while (pos < ref.size() && is_column_letter(ref[pos])) ++pos;
  const std::size_t letters = pos;
  const std::int64_t col = column_number(ref.substr(0, letters), max_cols + 1);
  std::int64_t row = 0;
  while (pos < ref.size() && ref[pos] >= '0' && ref[pos] <= '9') {
    if (row <= max_rows) row = row * 10 + (ref[pos] - '0');
    ++pos;
  }
  if (letters == 0 || pos == letters || pos != ref.size() || row == 0) {
    throw ReadError(part + ": '" + std::string(ref.substr(0, 40)) + "' is not a cell reference");
  }
  if (row > max_rows || col > max_cols) {
    throw ReadError(part + ": cell reference '" + std::string(ref.substr(0, 40)) +
                    "' is beyond XFD1048576");
  }
  return {row, static_cast<std::int32_t>(col)};
}

}  // namespace

void decode_escapes(std::string& text) {
  const auto first = text.find("_x");
  if (first == std::string::npos) return;
  std::string out(text, 0, first);
  std::size_t pos = first;
  while (pos < text.size()) {
    const int unit = escape_at(text, pos);
    if (unit < 0) {
      out += text[pos++];
      continue;
    }
    pos += 7;
    auto cp = static_cast<std::uint32_t>(unit);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      const int low = escape_at(text, pos);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        pos += 7;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    utf8::append(out, cp);
  }
  text = std::move(out);
}

namespace {

// Collects the <si> items of a shared strings part.
class SharedStringsParser final : public XmlHandler {
 public:
  SharedStringsParser(const std::string& part, SharedStrings& out) : part_(part), out_(out) {}

  void start(std::string_view local, const char**) override { open(local); }
  void start(std::string_view local, const ScannedAttrs&) { open(local); }

  void open(std::string_view local) {
    if (named(local, "si")) {
      in_si_ = true;
      text_.clear();
    } else if (named(local, "rPh")) {
      ++in_phonetic_;
    } else if (named(local, "t") && in_si_ && in_phonetic_ == 0) {
      in_t_ = true;
    }
  }
  void end(std::string_view local) override {
    if (named(local, "si") && in_si_) {
      decode_escapes(text_);
      out_.add(text_);
      in_si_ = false;
    } else if (named(local, "rPh")) {
      if (in_phonetic_ > 0) --in_phonetic_;
    } else if (named(local, "t")) {
      in_t_ = false;
    }
  }
  void text(const char* data, std::size_t size) override {
    if (in_t_) append_text(text_, data, size, part_);
  }

 private:
  const std::string& part_;
  SharedStrings& out_;
  std::string text_;
  bool in_si_ = false;
  bool in_t_ = false;
  int in_phonetic_ = 0;
};

}  // namespace

// Turns a worksheet's events into stored cells, widths and the used size;
// the events come from the expat parser or from the scanner.
class SheetParser final : public XmlHandler {
 public:
  SheetParser(const std::string& part, const SheetContext& context, SheetData& out,
              CellBudget& budget)
      : part_(part), context_(context), out_(out), budget_(budget) {}

  void start(std::string_view local, const char** attrs) override {
    open(local, ExpatAttrs{attrs});
  }
  void start(std::string_view local, const ScannedAttrs& attrs) { open(local, attrs); }

  template <class Attrs>
  void open(std::string_view local, const Attrs& attrs) {
    if (in_cell_) {
      start_in_cell(local);
      return;
    }
    if (in_sheet_data_) {
      if (named(local, "row")) {
        start_row(attrs);
      } else if (named(local, "c")) {
        start_cell(attrs);
      }
      return;
    }
    if (named(local, "sheetData")) {
      in_sheet_data_ = true;
    } else if (named(local, "cols")) {
      in_cols_ = true;
    } else if (named(local, "col") && in_cols_) {
      read_col(attrs);
    } else if (named(local, "sheetFormatPr")) {
      if (const auto w = attrs.find("defaultColWidth"))
        out_.default_width_ = width(*w, "defaultColWidth");
    }
  }

  void end(std::string_view local) override {
    if (in_cell_) {
      if (named(local, "c") && depth_in_cell_ == 0) {
        finish_cell();
      } else {
        end_in_cell(local);
      }
      return;
    }
    if (named(local, "sheetData")) {
      in_sheet_data_ = false;
    } else if (named(local, "cols")) {
      in_cols_ = false;
    }
  }

  void text(const char* data, std::size_t size) override {
    if (collecting_) append_text(text_, data, size, part_);
  }

  // Closes the row index; when the part did not list the cells in order,
  // sorts them by position first (a position given twice keeps the last cell).
  void finish() {
    if (!in_order_) sort_cells();
    std::vector<std::uint32_t>& starts = out_.row_start_;
    starts.push_back(static_cast<std::uint32_t>(out_.cells_.size()));
    starts.shrink_to_fit();
    store_widths();
    out_.used_ = {static_cast<std::int64_t>(starts.size() - 1), max_col_};
  }

  // Sorts the cells by row, then column, in their own storage: beside the
  // cells it needs their rows (4 bytes each, kept since they came out of
  // order) and a count per row. A stable distribution by row turns each
  // cell's row into its place and moves every cell there along the cycles of
  // that permutation; then each row whose columns are not yet ascending keeps
  // the last cell of each column and sorts those (at most one per column),
  // while all rows close up over the cells dropped.
  void sort_cells() {
    SheetData::CellStore& cells = out_.cells_;
    std::vector<std::uint32_t>& starts = out_.row_start_;
    const std::size_t n = cells.size();
    std::uint32_t rows = 0;
    for (std::size_t k = 0; k < n; ++k) rows = std::max(rows, rows_[k]);
    starts.assign(rows, 0);
    for (std::size_t k = 0; k < n; ++k) ++starts[rows_[k] - 1];
    std::uint32_t place = 0;
    for (std::uint32_t& start : starts) place += std::exchange(start, place);
    {
      std::vector<std::uint32_t> next = starts;
      for (std::size_t k = 0; k < n; ++k) rows_[k] = next[rows_[k] - 1]++;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
      while (rows_[i] != i) {
        const std::uint32_t j = rows_[i];
        std::swap(cells[i], cells[j]);
        std::swap(rows_[i], rows_[j]);
      }
    }
    rows_.clear();
    std::vector<std::uint32_t> last;  // by column: the place of its last cell in the row
    std::vector<SheetData::Cell> row;
    std::uint32_t kept = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint32_t begin = starts[r];
      const std::uint32_t end = r + 1 < rows ? starts[r + 1] : static_cast<std::uint32_t>(n);
      starts[r] = kept;
      bool ascending = true;
      for (std::uint32_t k = begin + 1; k < end && ascending; ++k)
        ascending = cells[k - 1].col < cells[k].col;
      if (ascending) {
        for (std::uint32_t k = begin; k < end; ++k) cells[kept++] = cells[k];
        continue;
      }
      if (last.empty()) last.resize(static_cast<std::size_t>(max_cols) + 1);
      for (std::uint32_t k = begin; k < end; ++k) last[cells[k].col] = k;
      row.clear();
      for (std::uint32_t k = begin; k < end; ++k) {
        if (last[cells[k].col] == k) row.push_back(cells[k]);
      }
      std::sort(row.begin(), row.end(),
                [](const SheetData::Cell& a, const SheetData::Cell& b) { return a.col < b.col; });
      for (const SheetData::Cell& cell : row) cells[kept++] = cell;
    }
    cells.truncate(kept);
  }

  // Stores a finished cell, keeping the row index while cells come in order.
  void store_cell(const SheetData::Cell& cell) {
    SheetData::CellStore& cells = out_.cells_;
    if (cells.size() >= budget_.per_sheet) {
      fail("more than " + std::to_string(budget_.per_sheet) + " cells in one sheet");
    }
    if (budget_.used >= budget_.per_workbook) {
      fail("more than " + std::to_string(budget_.per_workbook) + " cells in the workbook");
    }
    ++budget_.used;
    const auto row = static_cast<std::uint32_t>(row_);
    if (in_order_ && cells.size() > 0 &&
        (row < last_row_ || (row == last_row_ && cell.col <= cells.back().col))) {
      // From here on every cell keeps its row; the index is built at the end.
      in_order_ = false;
      for (std::size_t r = 1; r <= out_.row_start_.size(); ++r) {
        const std::size_t end = r < out_.row_start_.size() ? out_.row_start_[r] : cells.size();
        for (std::size_t k = out_.row_start_[r - 1]; k < end; ++k)
          rows_.push_back(static_cast<std::uint32_t>(r));
      }
    }
    if (in_order_) {
      while (out_.row_start_.size() < row)
        out_.row_start_.push_back(static_cast<std::uint32_t>(cells.size()));
    } else {
      rows_.push_back(row);
    }
    cells.push_back(cell);
    last_row_ = row;
    max_col_ = std::max<std::int32_t>(max_col_, cell.col);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw ReadError(part_ + ": " + what); }

  // The cell types of the t attribute.
  enum class CellType : std::uint8_t {
    Number,       // n
    Shared,       // s
    Bool,         // b
    Error,        // e
    FormulaText,  // str
    InlineText,   // inlineStr
    Date,         // d
    Other,
  };
  static CellType type_of(std::string_view t) {
    if (t.size() == 1) {
      switch (t[0]) {
        case 'n':
          return CellType::Number;
        case 's':
          return CellType::Shared;
        case 'b':
          return CellType::Bool;
        case 'e':
          return CellType::Error;
        case 'd':
          return CellType::Date;
        default:
          return CellType::Other;
      }
    }
    if (named(t, "str")) return CellType::FormulaText;
    if (named(t, "inlineStr")) return CellType::InlineText;
    return CellType::Other;
  }

  std::string where() const {
    std::string name;
    for (std::int32_t c = col_; c > 0; c = (c - 1) / 26)
      name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return "cell " + name + std::to_string(row_);
  }

  // A column width: a number of the schema's double type; a negative one
  // reads as 0 (a column that does not show), INF as itself (the copy clamps
  // it), NaN as no width at all.
  std::optional<double> width(std::string_view text, const char* name) const {
    const std::string_view t = trim(text);
    if (t == "NaN") return std::nullopt;
    if (t == "INF") return std::numeric_limits<double>::infinity();
    if (t == "-INF") return 0.0;
    const auto w = parse_finite(text);
    if (!w) fail(std::string(name) + " '" + std::string(t.substr(0, 40)) + "' is not a number");
    return std::max(0.0, *w);
  }

  // A <col> bound: a whole number (digits, with an optional sign), clipped
  // to the columns 1 to 16384 (a range that spills past XFD keeps its part
  // inside). Anything else is an error of the file.
  std::int32_t col_bound(std::string_view text, const char* name) const {
    std::optional<std::int64_t> v = parse_integer(text);
    std::string_view digits = trim(text);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
      digits.remove_prefix(1);
    if (!v && !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos)
      v = negative ? std::numeric_limits<std::int64_t>::min()
                   : std::numeric_limits<std::int64_t>::max();
    if (!v) {
      fail("column range " + std::string(name) + " '" + std::string(trim(text).substr(0, 40)) +
           "' is not a whole number");
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, 0, max_cols + 1));
  }

  // A column range gives each of its columns the width whenever the width
  // attribute is present, also for hidden columns (their width is kept for
  // when they are shown), whatever bestFit and customWidth say: those only
  // tell how the width came about. The bounds are checked whether or not a
  // width is given.
  template <class Attrs>
  void read_col(const Attrs& attrs) {
    const auto min_text = attrs.find("min");
    const auto max_text = attrs.find("max");
    if (!min_text) return;
    const std::int32_t first = std::max(1, col_bound(*min_text, "min"));
    const std::int32_t last = std::min(max_cols, max_text ? col_bound(*max_text, "max") : first);
    const auto width_text = attrs.find("width");
    if (!width_text) return;
    const std::optional<double> w = width(*width_text, "column width");
    if (w && first <= last) assign_width(first, last, *w);
  }

  // Gives columns first..last the width `w`, over what earlier ranges gave
  // them. The ranges are kept as non-overlapping runs, so that however many
  // ranges overlap, the work stays in proportion to the ranges read.
  void assign_width(std::int32_t first, std::int32_t last, double w) {
    auto it = width_runs_.lower_bound(first);
    if (it != width_runs_.end() && it->first == first && it->second.last == last) {
      it->second.width = w;  // the same range again
      return;
    }
    if (it != width_runs_.begin()) {
      const auto before = std::prev(it);
      if (before->second.last >= first) {  // a run that begins earlier and reaches in
        const WidthRun cut = before->second;
        before->second.last = first - 1;
        if (cut.last > last) width_runs_.emplace(last + 1, cut);
      }
    }
    while (it != width_runs_.end() && it->first <= last) {
      if (it->second.last > last) {  // the run the range ends in keeps its tail
        const WidthRun tail = it->second;
        it = width_runs_.erase(it);
        width_runs_.emplace_hint(it, last + 1, tail);
        break;
      }
      it = width_runs_.erase(it);
    }
    width_runs_.emplace(first, WidthRun{last, w});
  }

  // Spreads the width runs over the columns they name.
  void store_widths() {
    if (width_runs_.empty()) return;
    out_.widths_.assign(static_cast<std::size_t>(width_runs_.rbegin()->second.last),
                        std::numeric_limits<double>::quiet_NaN());
    for (const auto& [first, run] : width_runs_) {
      for (std::int32_t c = first; c <= run.last; ++c)
        out_.widths_[static_cast<std::size_t>(c - 1)] = run.width;
    }
  }

  template <class Attrs>
  void start_row(const Attrs& attrs) {
    if (const auto r = attrs.find("r")) {
      const std::string_view text = trim(*r);
      const auto row = integer(text);
      if (!row || *row < 1) {
        fail("row number '" + std::string(text.substr(0, 40)) + "' is not a row number");
      }
      if (*row > max_rows)
        fail("row " + std::string(text.substr(0, 40)) + " is beyond row 1048576");
      row_ = *row;
    } else {
      ++row_;
      if (row_ > max_rows) fail("a row beyond row 1048576");
    }
    col_ = 0;
  }

  template <class Attrs>
  void start_cell(const Attrs& attrs) {
    in_cell_ = true;
    depth_in_cell_ = 0;
    has_v_ = false;
    has_is_ = false;
    has_f_ = false;
    text_.clear();
    if (const auto r = attrs.find("r")) {
      auto [row, col] = parse_ref(trim(*r), part_);
      row_ = row;
      col_ = col;
    } else {
      if (row_ == 0) row_ = 1;
      ++col_;
      if (col_ > max_cols) fail("a cell beyond column XFD in row " + std::to_string(row_));
    }
    style_ = 0;
    if (const auto s = attrs.find("s")) {
      std::string_view text = trim(*s);
      if (!text.empty()) {
        const auto v = integer(text);
        if (!v || *v < 0) {
          fail(where() + ": style index '" + std::string(text.substr(0, 40)) + "' is not a number");
        }
        if (static_cast<std::uint64_t>(*v) >= context_.styles.size()) {
          fail(where() + ": style index " + std::to_string(*v) +
               " is out of range (the workbook has " + std::to_string(context_.styles.size()) +
               " cell formats)");
        }
        style_ = static_cast<std::uint32_t>(*v);
      }
    }
    const auto t = attrs.find("t");
    type_ = t ? type_of(*t) : CellType::Number;
    if (type_ == CellType::Other) other_type_.assign(*t);
  }

  void start_in_cell(std::string_view local) {
    ++depth_in_cell_;
    if (depth_in_cell_ == 1 && named(local, "v")) {
      has_v_ = true;
      text_.clear();
      collecting_ = true;
    } else if (depth_in_cell_ == 1 && named(local, "f")) {
      has_f_ = true;
    } else if (depth_in_cell_ == 1 && named(local, "is")) {
      has_is_ = true;
      text_.clear();
    } else if (has_is_ && named(local, "rPh")) {
      ++in_phonetic_;
    } else if (has_is_ && named(local, "t") && in_phonetic_ == 0) {
      collecting_ = true;
    }
  }

  void end_in_cell(std::string_view local) {
    if (named(local, "rPh") && in_phonetic_ > 0) --in_phonetic_;
    if (named(local, "v") || named(local, "t")) collecting_ = false;
    --depth_in_cell_;
  }

  std::uint32_t local_text(std::string& text) {
    decode_escapes(text);
    if (text.size() > budget_.text_bytes_per_workbook - budget_.text_bytes_used) {
      fail("more than " + std::to_string(budget_.text_bytes_per_workbook) +
           " bytes of cell texts in the workbook");
    }
    budget_.text_bytes_used += text.size();
    out_.local_texts_.add(text);
    return static_cast<std::uint32_t>(out_.local_texts_.size() - 1);
  }

  void finish_cell() {
    in_cell_ = false;
    collecting_ = false;
    in_phonetic_ = 0;
    SheetData::Cell cell{};
    cell.col = static_cast<std::uint16_t>(col_);
    cell.style = style_;
    cell.kind = SheetData::Kind::None;
    const std::string_view v = trim(text_);
    if (type_ == CellType::InlineText) {
      if (has_is_) {
        cell.kind = SheetData::Kind::LocalText;
        cell.i = local_text(text_);
      }
    } else if (type_ == CellType::FormulaText) {
      // A formula's text result; an empty <v/> is an empty text.
      if (has_v_) {
        cell.kind = SheetData::Kind::LocalText;
        cell.i = local_text(text_);
      }
    } else if (!has_v_ || v.empty()) {
      // No cached value: the cell has none.
    } else if (type_ == CellType::Number) {
      set_number(cell, v);
    } else if (type_ == CellType::Shared) {
      const auto index = integer(v);
      if (!index || *index < 0) {
        fail(where() + ": shared string index '" + std::string(v.substr(0, 40)) +
             "' is not a number");
      }
      if (static_cast<std::uint64_t>(*index) >= context_.sst.size()) {
        fail(where() + ": shared string index " + std::to_string(*index) +
             " is out of range (the workbook has " + std::to_string(context_.sst.size()) +
             " shared strings)");
      }
      cell.kind = SheetData::Kind::SharedText;
      cell.i = *index;
    } else if (type_ == CellType::Bool) {
      cell.kind = SheetData::Kind::Bool;
      if (v == "1" || v == "true") {
        cell.i = 1;
      } else if (v == "0" || v == "false") {
        cell.i = 0;
      } else {
        fail(where() + ": '" + std::string(v.substr(0, 40)) + "' is not a truth value");
      }
    } else if (type_ == CellType::Error) {
      std::string error(v);
      cell.kind = SheetData::Kind::LocalText;
      cell.i = local_text(error);
    } else if (type_ == CellType::Date) {
      // A text that names no real date or time (2023-02-31) stays the text it is.
      if (auto value = parse_iso8601(v, context_.date1904)) {
        store(cell, *value);
      } else {
        std::string text(v);
        cell.kind = SheetData::Kind::LocalText;
        cell.i = local_text(text);
      }
    } else {
      fail(where() + ": unknown cell type '" + other_type_.substr(0, 20) + "'");
    }
    // A cell counts when it has a value, a formula or a style; a bare <c/> does not.
    if (cell.kind == SheetData::Kind::None && cell.style == 0 && !has_f_) return;
    store_cell(cell);
  }

  void store(SheetData::Cell& cell, const CellValue& value) {
    switch (value.kind) {
      case ValueKind::Integer:
        cell.kind = SheetData::Kind::Integer;
        cell.i = value.i;
        break;
      case ValueKind::Double:
        cell.kind = SheetData::Kind::Double;
        cell.d = value.d;
        break;
      case ValueKind::DateTime:
        cell.kind = SheetData::Kind::DateTime;
        cell.i = value.i;
        break;
      case ValueKind::Date:
        cell.kind = SheetData::Kind::Date;
        cell.i = value.i;
        break;
      case ValueKind::Time:
        cell.kind = SheetData::Kind::Time;
        cell.i = value.i;
        break;
      case ValueKind::Duration:
        cell.kind = SheetData::Kind::Duration;
        cell.i = value.i;
        break;
      default:
        break;
    }
  }

  // A number: whole when its text has no '.', 'e' or 'E' and fits in 64
  // bits, else a double (one below the smallest double reads as 0). One
  // beyond the largest double stays the text it is.
  void set_number(SheetData::Cell& cell, std::string_view v) {
    std::optional<CellValue> value;
    double serial = 0.0;
    if (const auto i = plain_integer(v)) {
      // The most common form, read in one pass as the general reading below would.
      value = CellValue::of_int(*i);
      serial = static_cast<double>(*i);
    } else {
      const ParsedNumber number = parse_number(v);
      if (number.status == ParsedNumber::Status::NotNumber)
        fail(where() + ": '" + std::string(v.substr(0, 40)) + "' is not a number");
      if (number.status == ParsedNumber::Status::TooLarge) {
        std::string text(v);
        cell.kind = SheetData::Kind::LocalText;
        cell.i = local_text(text);
        return;
      }
      serial = number.value;
      if (v.find_first_of(".eE") == std::string_view::npos) {
        if (const auto i = parse_integer(v)) {
          value = CellValue::of_int(*i);
          serial = static_cast<double>(*i);
        }
      }
      if (!value) value = CellValue::of_double(number.value);
    }
    const DateClass cls = context_.styles.date_classes[style_];
    if (cls != DateClass::Number) {
      if (auto date = serial_to_value(serial, cls, context_.date1904)) value = *date;
    }
    store(cell, *value);
  }

  const std::string& part_;
  const SheetContext& context_;
  SheetData& out_;
  CellBudget& budget_;
  struct WidthRun {
    std::int32_t last;
    double width;
  };
  std::map<std::int32_t, WidthRun> width_runs_;  // by first column; the runs do not overlap
  SheetData::BlockStore<std::uint32_t> rows_;    // row of each stored cell, once out of order
  bool in_order_ = true;
  std::uint32_t last_row_ = 0;
  std::int32_t max_col_ = 0;
  bool in_sheet_data_ = false;
  bool in_cols_ = false;
  bool in_cell_ = false;
  bool collecting_ = false;
  bool has_v_ = false;
  bool has_is_ = false;
  bool has_f_ = false;
  int depth_in_cell_ = 0;
  int in_phonetic_ = 0;
  std::int64_t row_ = 0;
  std::int32_t col_ = 0;
  std::uint32_t style_ = 0;
  CellType type_ = CellType::Number;
  std::string other_type_;  // the t attribute when it names no type
  std::string text_;
};

namespace {

// Reads the part with the scanner; where it stops (markup outside its
// subset, or a part that is not a whole document), the expat parser goes on
// with the same handler from that place, so no byte is read twice. A
// ReadError of the stream or of the handler passes through: the parser
// would meet it at the same point, as the scanner delivers the parser's
// events and holds back only the unfinished piece of markup, reference or
// character that the parser also holds back.
template <class Handler>
SheetXmlPath scan_part(const PartBytes& bytes, const std::string& part, Handler& handler) {
  XmlScanner<Handler> scanner(handler);
  std::optional<XmlStream> parser;
  std::size_t fed = 0;  // bytes given to the scanner
  const auto hand_over = [&] {
    parser.emplace(part, handler);
    const std::string_view rest = scanner.pending();
    // Where the scanner took nothing, the parser reads the part from its
    // first byte as it would alone: a replayed context would settle the
    // encoding that the parser otherwise still detects from those bytes.
    if (rest.size() != fed) parser->resume(scanner.context(), scanner.lines());
    parser->feed(rest.data(), rest.size());
  };
  bytes([&](const char* data, std::size_t n) {
    if (parser) {
      parser->feed(data, n);
      return;
    }
    fed += n;
    if (!scanner.feed(data, n)) hand_over();
  });
  if (!parser && !scanner.finish()) hand_over();
  if (parser) parser->finish();
  return parser ? SheetXmlPath::Expat : SheetXmlPath::Scanner;
}

// Reads the part with the expat parser alone.
void parse_part(const PartBytes& bytes, const std::string& part, XmlHandler& handler) {
  XmlStream xml(part, handler);
  bytes([&](const char* data, std::size_t n) { xml.feed(data, n); });
  xml.finish();
}

template <class Handler>
SheetXmlPath read_part(const PartBytes& bytes, const std::string& part, Handler& handler,
                       SheetXmlPath first) {
  if (first == SheetXmlPath::Scanner) return scan_part(bytes, part, handler);
  parse_part(bytes, part, handler);
  return SheetXmlPath::Expat;
}

}  // namespace

SheetXmlPath read_shared_strings_bytes(const PartBytes& bytes, const std::string& part,
                                       SharedStrings& out, SheetXmlPath first) {
  SharedStringsParser handler(part, out);
  return read_part(bytes, part, handler, first);
}

SheetXmlPath read_shared_strings(const ZipArchive& zip, const std::string& part, SharedStrings& out,
                                 SheetXmlPath first) {
  const PartBytes bytes = [&](const std::function<void(const char*, std::size_t)>& sink) {
    zip.stream(part, sink);
  };
  return read_shared_strings_bytes(bytes, part, out, first);
}

SheetXmlPath read_sheet_bytes(const PartBytes& bytes, const std::string& part,
                              const SheetContext& context, SheetData& out, CellBudget& budget,
                              SheetXmlPath first) {
  SheetParser handler(part, context, out, budget);
  const SheetXmlPath path = read_part(bytes, part, handler, first);
  handler.finish();
  return path;
}

SheetXmlPath read_sheet(const ZipArchive& zip, const std::string& part, const SheetContext& context,
                        SheetData& out, CellBudget& budget, SheetXmlPath first) {
  const PartBytes bytes = [&](const std::function<void(const char*, std::size_t)>& sink) {
    zip.stream(part, sink, sheet_part_limits);
  };
  return read_sheet_bytes(bytes, part, context, out, budget, first);
}

const SheetData::Cell* SheetData::find(std::int64_t row, std::int32_t col) const {
  if (row < 1 || row > used_.rows || col < 1 || col > used_.cols) return nullptr;
  std::uint32_t lo = row_start_[static_cast<std::size_t>(row - 1)];
  std::uint32_t hi = row_start_[static_cast<std::size_t>(row)];
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (cells_[mid].col < col) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == row_start_[static_cast<std::size_t>(row)] || cells_[lo].col != col) return nullptr;
  return &cells_[lo];
}

CellValue SheetData::value(const SharedStrings& sst, std::int64_t row, std::int32_t col) const {
  const Cell* cell = find(row, col);
  return cell == nullptr ? CellValue::none() : value_of(sst, *cell);
}

CellValue SheetData::value_of(const SharedStrings& sst, const Cell& cell) const {
  switch (cell.kind) {
    case Kind::None:
      return CellValue::none();
    case Kind::SharedText:
      return CellValue::of_text(sst[static_cast<std::size_t>(cell.i)]);
    case Kind::LocalText:
      return CellValue::of_text(local_texts_[static_cast<std::size_t>(cell.i)]);
    case Kind::Integer:
      return CellValue::of_int(cell.i);
    case Kind::Double:
      return CellValue::of_double(cell.d);
    case Kind::Bool:
      return CellValue::of_bool(cell.i != 0);
    case Kind::DateTime:
      return CellValue::of_datetime(cell.i);
    case Kind::Date:
      return CellValue::of_date(cell.i);
    case Kind::Time:
      return CellValue::of_time(cell.i);
    case Kind::Duration:
      return CellValue::of_duration(cell.i);
  }
  return CellValue::none();
}

std::uint32_t SheetData::style_index(std::int64_t row, std::int32_t col) const {
  const Cell* cell = find(row, col);
  return cell == nullptr ? 0 : cell->style;
}

std::optional<double> SheetData::column_width(std::int32_t col) const {
  if (col < 1 || static_cast<std::size_t>(col) > widths_.size()) return std::nullopt;
  const double w = widths_[static_cast<std::size_t>(col - 1)];
  if (std::isnan(w)) return std::nullopt;
  return w;
}

}  // namespace tabvane::xlsx::read_detail
