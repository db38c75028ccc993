// One worksheet of the result workbook: cell storage and the streamed worksheet XML.
#include "xlsx/write/sheet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/ascii.h"
#include "support/sheet_grid.h"
#include "support/utf8.h"
#include "xlsx/write/serial.h"
#include "xlsx/write/xml.h"

namespace tabvane::xlsx::write_detail {
namespace {

// Collects the cells, links, tables and page settings of one worksheet and turns them into its
// XML. The setters check their arguments, then fill the row store, while texts and formats go to
// tables shared by the whole workbook and leave an index in the cell. Once the last cell is set,
// prepare() settles the table headers and date formats; it still changes cells, so it has to come
// before any output. Pieces then cuts the rows into stretches, and writing its pieces in order
// gives the head, the rows and the tail. Rows and columns count from 1 in the setters and from 0
// in the row store.
constexpr auto max_rows = static_cast<std::uint32_t>(max_sheet_rows);
constexpr auto max_cols = static_cast<std::uint32_t>(max_sheet_columns);
// About 300 kilobytes of XML: a piece of the sheet is held whole while it is deflated.
constexpr std::size_t cells_per_piece = std::size_t{8} * 1024;
constexpr double default_column_width = 9.140625;  // 8.43 characters of Calibri 11 and padding

// Kept out of line, so the code that builds the message is not copied into the callers of
// check_cell, which runs for each cell written.
[[noreturn]] [[gnu::noinline]] void throw_outside(std::uint32_t row, std::uint32_t col) {
  throw WriteError("cell outside the sheet: row " + std::to_string(row) + ", column " +
                   std::to_string(col));
}

// Row 0 and column 0 are refused as well, which the callers rely on: they pass row - 1 to the row
// store, and 0 would wrap round to a huge index.
inline void check_cell(std::uint32_t row, std::uint32_t col) {
  if (row < 1 || row > max_rows || col < 1 || col > max_cols) [[unlikely]] {
    throw_outside(row, col);
  }
}

// Both corners belong to the range, so a single cell passes. Row 5, columns 3 to 2, throws
// although both cells lie inside the sheet.
void check_range(std::uint32_t r1, std::uint32_t c1, std::uint32_t r2, std::uint32_t c2) {
  check_cell(r1, c1);
  check_cell(r2, c2);
  if (r2 < r1 || c2 < c1) throw WriteError("range with its last cell before its first");
}

// Takes off one leading character at most: "==A1" becomes "=A1".
std::string_view strip_prefix(std::string_view s, char c) {
  if (!s.empty() && s.front() == c) s.remove_prefix(1);
  return s;
}

// A byte from 0x80 up is part of a non-ASCII character in UTF-8 and counts as a letter, so such
// names pass byte by byte without being decoded.
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Cuts at the cell limit, which counts UTF-16 units, while the text is UTF-8. The result is a view
// into `s` and ends on a character boundary: a character of two units with room left for one is
// dropped whole.
std::string_view cut_text(std::string_view s) {
  if (s.size() <= max_cell_chars) return s;  // fewer bytes than the limit: fewer units too
  std::size_t units = 0;
  std::size_t end = 0;
  // `end` follows one step behind: it takes over `pos` only after a character has fitted, so the
  // break leaves it at the end of the last character that did.
  for (std::size_t pos = 0; pos < s.size(); end = pos) {
    units += utf8::utf16_units(utf8::next(s, pos));
    if (units > max_cell_chars) break;
  }
  return s.substr(0, end);
}

bool valid_table_name(std::string_view name) {
  // The length is counted in bytes, so a name made of two-byte letters can have 127 of them.
  if (name.empty() || name.size() > 255) return false;
  if (!is_letter(name[0]) && name[0] != '_' && name[0] != '\\') return false;
  for (char c : name) {
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '.' && c != '\\') return false;
  }
  // In lower case, so that the reference shapes tested below are found whatever the case of the
  // name.
  const std::string f = ascii_lower(name);
  if (f == "r" || f == "c") return false;
  // A1 style: one to three letters then digits.
  std::size_t k = 0;
  while (k < f.size() && f[k] >= 'a' && f[k] <= 'z') ++k;
  // "tax2024" is refused, since three letters and digits read as a cell. "data1" has four letters
  // and passes, and so does "ab", which has no digits. Letters past the last column, as in "zzz1",
  // are refused too.
  if (k >= 1 && k <= 3 && k < f.size() &&
      std::all_of(f.begin() + static_cast<std::ptrdiff_t>(k), f.end(), is_digit)) {
    return false;
  }
  // R1C1 style: "r", digits, "c", digits (each run of digits optional).
  if (f[0] == 'r') {
    // Refuses "rc", "r5c" and "r1c1", where the scan reaches the end of the name. "r5c2x" passes,
    // because the scan stops at the "x".
    std::size_t p = 1;
    while (p < f.size() && is_digit(f[p])) ++p;
    if (p < f.size() && f[p] == 'c') {
      ++p;
      while (p < f.size() && is_digit(f[p])) ++p;
      if (p == f.size()) return false;
    }
  }
  return true;
}

SheetBuffer::SheetBuffer(WorkbookTables& tables, std::string title, bool first)
    : tables_of_book_(tables), title_(std::move(title)), first_(first) {}

// Gives the cell at this position, making it when missing. The row stays sorted by column with no
// column covered twice: a run over the column is split, so the caller gets a cell of its own. The
// reference holds until a cell is inserted in the row or another row is opened.
Cell& SheetBuffer::cell(std::uint32_t row, std::uint32_t col) {
  check_cell(row, col);
  auto& cells = rows_.edit(row - 1);
  // A cell's format and value are mostly written one after the other.
  if (!cells.empty() && cells.back().col == col && cells.back().kind != Cell::Kind::Run) {
    // A run is kept from this short way because it stands for several columns: a change made
    // through it would reach them all.
    return cells.back();
  }
  // Past the last cell's start the place is the end of the row, without a search. In the branch
  // below the last cell is at or right of `col`, so the search finds an element and `at` can be
  // read.
  auto at = cells.end();
  if (!cells.empty() && cells.back().col >= col) {
    at = std::lower_bound(cells.begin(), cells.end(), col,
                          [](const Cell& c, std::uint32_t k) { return c.col < k; });
    if (at->col == col) return at->kind == Cell::Kind::Run ? *split_run(cells, at, col) : *at;
  }
  // A run is sorted by its first column, so one that covers `col` from further left lies just
  // before the place found. With a run over columns 3 to 8 and `col` 5, it is split here rather
  // than overlapped by a new cell.
  if (at != cells.begin()) {
    const auto before = at - 1;
    if (before->kind == Cell::Kind::Run && before->i >= col) return *split_run(cells, before, col);
  }
  // A new row is likely as wide as the widest so far: one allocation for it.
  // A full row grows by an eighth, not to twice its size: rows get a few
  // cells more after their first writes (a frame's fill), at 16 bytes a cell.
  const auto index = at - cells.begin();
  if (cells.empty()) {
    cells.reserve(std::min<std::size_t>(widest_, 1024));
  } else if (cells.size() == cells.capacity()) {
    // A full row of 80 cells gets room for 80 + 10 + 4 = 94. The 4 lets rows of fewer than 8 cells
    // grow too, where the eighth comes to zero.
    cells.reserve(cells.size() + cells.size() / 8 + 4);
  }
  // The place is worked out again from its index, since reserve() may have moved the cells and
  // left `at` pointing at the old memory.
  at = cells.insert(cells.begin() + index, Cell{});
  at->col = static_cast<std::uint16_t>(col);
  widest_ = std::max(widest_, cells.size());
  return *at;
}

// Replaces a run by up to three pieces with its style and returns the one at `col`, which must lie
// within the run. Columns 3 to 8 split at 5 give a run 3 to 4, the cell 5 and a run 6 to 8; split
// at 3 they give the cell 3 and a run 4 to 8.
std::vector<Cell>::iterator SheetBuffer::split_run(std::vector<Cell>& cells,
                                                   std::vector<Cell>::iterator at,
                                                   std::uint32_t col) {
  // A copy, because the first piece overwrites the run's own entry below while the run's values
  // are still in use.
  const Cell run = *at;
  const auto last = static_cast<std::uint32_t>(run.i);
  auto piece = [&](std::uint32_t first, std::uint32_t end) {
    Cell c;
    c.col = static_cast<std::uint16_t>(first);
    c.style = run.style;
    // A piece one column wide becomes an ordinary blank cell, so that its value can be set like
    // that of any other cell.
    c.kind = first == end ? Cell::Kind::Blank : Cell::Kind::Run;
    if (first != end) c.i = end;
    return c;
  };
  std::vector<Cell> pieces;
  if (run.col < col) pieces.push_back(piece(run.col, col - 1));
  pieces.push_back(piece(col, col));
  if (col < last) pieces.push_back(piece(col + 1, last));
  // The wanted cell comes second when a piece is left of it, else first. It is kept as an index
  // because the insertion may move the vector.
  const auto index = (at - cells.begin()) + (run.col < col ? 1 : 0);
  *at = pieces.front();
  cells.insert(at + 1, pieces.begin() + 1, pieces.end());
  widest_ = std::max(widest_, cells.size());
  return cells.begin() + index;
}

// Finds a cell without making one: null for a missing row, a missing cell or a column covered by a
// run. It still opens the row through edit(), so a reference into another row no longer holds
// afterwards.
Cell* SheetBuffer::find(std::uint32_t row, std::uint32_t col) {
  if (row < 1 || row > rows_.size()) return nullptr;
  auto& cells = rows_.edit(row - 1);
  auto it = std::lower_bound(cells.begin(), cells.end(), col,
                             [](const Cell& c, std::uint32_t k) { return c.col < k; });
  // A run holds no value: nothing to find in it.
  return it != cells.end() && it->col == col && it->kind != Cell::Kind::Run ? &*it : nullptr;
}

// An empty value clears the cell but keeps its style, and makes no cell where there is none. Any
// other value replaces the old one, again leaving the style alone.
void SheetBuffer::set_value(std::uint32_t row, std::uint32_t col, const CellValue& value) {
  if (value.kind == ValueKind::None) {
    // Needed here because find() answers null for a position outside the sheet instead of
    // throwing.
    check_cell(row, col);
    if (Cell* existing = find(row, col)) {
      existing->kind = Cell::Kind::Blank;
      existing->u = 0;
    }
    return;
  }
  Cell& c = cell(row, col);
  // The cell may have held a date before, and its date kind must not stay behind with the new
  // value.
  c.date_kind = ValueKind::None;
  switch (value.kind) {
    case ValueKind::Text:
      c.kind = Cell::Kind::Shared;
      // Cut before the lookup, so long texts that agree up to the limit share one entry in the
      // table.
      c.u = tables_of_book_.strings.add(cut_text(value.text));
      break;
    case ValueKind::Integer:
      c.kind = Cell::Kind::Integer;
      c.i = value.i;
      break;
    case ValueKind::Double:
      if (std::isfinite(value.d)) {
        c.kind = Cell::Kind::Number;
        c.d = value.d;
      } else {
        c.kind = Cell::Kind::Error;  // the format has no infinity or NaN
        c.u = 0;
      }
      break;
    case ValueKind::Bool:
      c.kind = Cell::Kind::Bool;
      c.i = value.i != 0 ? 1 : 0;
      break;
    case ValueKind::Date:
    case ValueKind::DateTime:
    case ValueKind::Time:
    case ValueKind::Duration:
      c.kind = Cell::Kind::Serial;
      c.date_kind = value.kind;
      // serial_number() has a result for just these four kinds, so there is a value to read.
      // 1970-01-01 gives 25569, and noon on that day 25569.5.
      c.d = *serial_number(value);
      break;
    case ValueKind::None:
      break;
  }
}

// The hash has to be that of exactly these bytes. The table looks the text up by it, and with
// another hash an equal text would be stored a second time.
void SheetBuffer::set_text(std::uint32_t row, std::uint32_t col, const HashedText& text) {
  Cell& c = cell(row, col);
  c.date_kind = ValueKind::None;
  c.kind = Cell::Kind::Shared;
  c.u = tables_of_book_.strings.add(text.text(), text.hash());
}

// A hint to call some way ahead of set_text(), so that the table slot and the characters are in
// the cache by then. It changes no cell, and leaving it out costs only time.
void SheetBuffer::expect_text(const HashedText& text) {
  tables_of_book_.strings.prefetch(text.hash());
#if defined(__GNUC__)
  __builtin_prefetch(text.text().data());  // compared with the text found
#endif
}

// Checks the runs before touching the cell, then cuts them together with the text. What ends up
// without a font of its own is stored as plain text, so it shares the entry of an equal plain
// text.
void SheetBuffer::set_rich_text(std::uint32_t row, std::uint32_t col, std::string_view text,
                                std::span<const TextRun> runs) {
  // The runs must tile the text on character boundaries, as the decoder
  // that cuts the text walks it: a run never splits a character.
  std::size_t total = 0;
  bool own_font = false;
  for (const TextRun& run : runs) {
    total += run.bytes;
    own_font = own_font || run.font != 0;
    // Font ids count from 1, and 0 stands for the cell's own font. A higher id than the table
    // holds would be read past its end when the text is written.
    if (run.font > tables_of_book_.strings.run_fonts()) {
      throw WriteError("unknown run font id " + std::to_string(run.font));
    }
  }
  if (total != text.size()) throw WriteError("text runs that do not cover the text");
  // Follows the ends of the runs and of the characters side by side. In "aé", of 3 bytes, a first
  // run of 2 ends at 2 while the characters end at 1 and 3, so it is refused. The sum was checked
  // first, so no boundary lies beyond the text.
  std::size_t boundary = 0;
  std::size_t pos = 0;
  for (const TextRun& run : runs) {
    boundary += run.bytes;
    while (pos < boundary) utf8::next(text, pos);
    if (pos != boundary) throw WriteError("a text run that ends inside a character");
  }
  const std::string_view kept = cut_text(text);
  if (!own_font) {
    set_value(row, col, CellValue::of_text(text));
    return;
  }
  // The runs of the kept characters, neighbours of one font joined; a run
  // cut to nothing goes.
  std::vector<TextRun> cut;
  std::size_t at = 0;
  for (const TextRun& run : runs) {
    if (at >= kept.size()) break;
    // With 10 bytes kept, runs of 6, 3 and 5 bytes become 6, 3 and 1.
    const auto bytes =
        static_cast<std::uint32_t>(std::min<std::size_t>(run.bytes, kept.size() - at));
    at += run.bytes;
    if (bytes == 0) continue;
    // Joining neighbours gives texts that look the same the same stored form, and so one entry in
    // the string table.
    if (!cut.empty() && cut.back().font == run.font) {
      cut.back().bytes += bytes;
    } else {
      cut.push_back({bytes, run.font});
    }
  }
  // The runs with fonts may have been empty or have lain wholly past the cut. set_value() cuts the
  // text again to the same length, so the whole text can be passed.
  if (std::none_of(cut.begin(), cut.end(), [](const TextRun& r) { return r.font != 0; })) {
    set_value(row, col, CellValue::of_text(text));
    return;
  }
  Cell& c = cell(row, col);
  c.date_kind = ValueKind::None;
  c.kind = Cell::Kind::Shared;
  c.u = tables_of_book_.strings.add_rich(kept, cut);
}

void SheetBuffer::set_formula(std::uint32_t row, std::uint32_t col, std::string_view formula,
                              const CellValue& cached) {
  // Checked up front, because the formula and its value are added to their lists before cell()
  // would refuse the position.
  check_cell(row, col);
  // The cached value is made first: a refused one leaves the cell as it was.
  Cell::Kind kind = Cell::Kind::FormulaValue;
  std::uint32_t low = 0;
  CachedValue value;
  switch (cached.kind) {
    case ValueKind::None:
      kind = Cell::Kind::Formula;
      break;
    case ValueKind::Integer:
      // A whole number of 32 bits fits into the cell beside the formula's index, with no entry in
      // `cached_`. -1 is kept as 0xFFFFFFFF and cast back to a signed number when written.
      if (cached.i >= INT32_MIN && cached.i <= INT32_MAX) {
        kind = Cell::Kind::FormulaInt;
        low = static_cast<std::uint32_t>(static_cast<std::int32_t>(cached.i));
      } else {
        // A larger number, such as 3000000000, is kept as text. Its type stays empty, which
        // write_row() takes as a plain number.
        value.text = std::to_string(cached.i);
      }
      break;
    case ValueKind::Double:
      if (std::isfinite(cached.d)) {
        char number[32];
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double, at most 24 characters, so the buffer suffices.
        value.text.assign(number, std::to_chars(number, number + sizeof number, cached.d).ptr);
      } else {
        value = {"e", "#NUM!"};  // the format has no infinity or NaN
      }
      break;
    case ValueKind::Text:
      value = {"str", std::string(cut_text(cached.text))};
      break;
    case ValueKind::Bool:
      value = {"b", cached.i != 0 ? "1" : "0"};
      break;
    default:
      throw WriteError("a formula's cached value cannot be a date or time");
  }
  // A column of one formula (a running number) keeps a single copy of its text.
  const std::string_view text = strip_prefix(formula, '=');
  // Compared with the last formula only, so no search is needed: a column filled downwards shares
  // one text, while A, B, A takes three entries. Either way the text wanted is now the last.
  if (formulas_.empty() || formulas_.back() != text) formulas_.emplace_back(text);
  const std::uint64_t index = formulas_.size() - 1;
  if (kind == Cell::Kind::FormulaValue) {
    if (cached_.empty() || cached_.back() != value) cached_.push_back(std::move(value));
    low = static_cast<std::uint32_t>(cached_.size() - 1);
  }
  // Both indexes share the 64 bits of `u`, 32 for each, so neither may be larger.
  if (index > UINT32_MAX || cached_.size() > UINT32_MAX) {
    throw WriteError("too many formulas in one sheet");
  }
  Cell& c = cell(row, col);
  c.kind = kind;
  c.date_kind = ValueKind::None;
  // Formula 2 with the cached whole number 7 becomes 2 << 32 | 7. Without a cached value the index
  // fills `u` alone, and write_row() tells the forms apart by the kind.
  c.u = kind == Cell::Kind::Formula ? index : index << 32 | low;
}

// The id is checked before cell() is called, so an unknown one neither makes a cell nor splits a
// run.
void SheetBuffer::set_style(std::uint32_t row, std::uint32_t col, StyleId style) {
  if (!tables_of_book_.styles.has_xf(style)) {
    throw WriteError("unknown style id " + std::to_string(style));
  }
  cell(row, col).style = style;
}

// Copies values and styles to the right within one row. Positions without a cell in the source are
// passed over, so whatever the target has there stays. The target must start past the source's
// last column, which keeps the two apart.
void SheetBuffer::copy_cells(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                             std::uint32_t to_col) {
  check_range(row, first_col, row, last_col);
  if (to_col <= last_col) throw WriteError("cells copied onto themselves");
  check_cell(row, to_col + (last_col - first_col));
  auto& cells = rows_.edit(row - 1);
  // The cells of the range: indexes from .. end - 1, a run from before it included.
  auto at = std::lower_bound(cells.begin(), cells.end(), first_col,
                             [](const Cell& c, std::uint32_t k) { return c.col < k; });
  // Sorted by its first column, a run from the left that reaches into the range lies just before
  // the place found.
  if (at != cells.begin() && (at - 1)->kind == Cell::Kind::Run && (at - 1)->i >= first_col) --at;
  const auto from = static_cast<std::size_t>(at - cells.begin());
  std::size_t end = from;
  while (end < cells.size() && cells[end].col <= last_col) ++end;
  // Cell k of the range, runs cut to it, moved to its new column.
  const std::uint32_t shift = to_col - first_col;
  // Copying columns 5 to 8 to column 20, a run over 3 to 6 is first cut to 5 to 6 and then moved
  // by 15 to 20 to 21. Both of its ends have to move, since `i` is a column too.
  auto copy_of = [&](std::size_t k) {
    Cell c = cells[k];
    if (c.kind == Cell::Kind::Run) {
      c.col = static_cast<std::uint16_t>(std::max<std::uint32_t>(c.col, first_col));
      c.i = std::min<std::int64_t>(c.i, last_col);
      if (c.i == c.col) c.kind = Cell::Kind::Blank;
    }
    c.col = static_cast<std::uint16_t>(c.col + shift);
    if (c.kind == Cell::Kind::Run) c.i += shift;
    return c;
  };
  // The last cell's own column is not enough to tell: a run that starts left of the target may
  // reach into it, and appending would then cover columns twice.
  const bool append = cells.empty() || (cells.back().col < to_col &&
                                        !(cells.back().kind == Cell::Kind::Run &&
                                          static_cast<std::uint32_t>(cells.back().i) >= to_col));
  if (append) {
    // Right of every cell of the row, as a row written from left to right gives.
    const std::size_t needed = cells.size() + (end - from);
    if (needed > cells.capacity())
      cells.reserve(std::max(needed, cells.size() + cells.size() / 8 + 4));
    const std::size_t first_copy = cells.size();
    for (std::size_t k = from; k < end; ++k) cells.push_back(copy_of(k));
    // Passes positions in the row's vector, not columns, so the call has to match the cells just
    // appended.
    rows_.note_copy(from, first_copy, end - from);
  } else {
    // Gathered first, because cell() below inserts into this same row and may split a run that
    // reaches from the source into the target.
    std::vector<Cell> copies;
    for (std::size_t k = from; k < end; ++k) copies.push_back(copy_of(k));
    for (const Cell& c : copies) {
      const auto last = static_cast<std::uint32_t>(c.kind == Cell::Kind::Run ? c.i : c.col);
      // A run is laid out as single styled blanks here, since each target column may already have
      // a cell to overwrite.
      for (std::uint32_t col = c.col; col <= last; ++col) {
        Cell& target = cell(row, col);
        target.kind = c.kind == Cell::Kind::Run ? Cell::Kind::Blank : c.kind;
        target.date_kind = c.date_kind;
        target.style = c.style;
        target.u = c.kind == Cell::Kind::Run ? 0 : c.u;
      }
    }
  }
  widest_ = std::max(widest_, cells.size());
}

// Gives a stretch of columns one style. To the right of the row's cells it takes a single entry,
// which cell() splits again if a value is set inside it later.
void SheetBuffer::set_style_run(std::uint32_t row, std::uint32_t first_col, std::uint32_t last_col,
                                StyleId style) {
  check_range(row, first_col, row, last_col);
  if (!tables_of_book_.styles.has_xf(style)) {
    throw WriteError("unknown style id " + std::to_string(style));
  }
  auto& cells = rows_.edit(row - 1);
  // Only a stretch right of the row's cells so far becomes a run, as a row
  // written from left to right gives; anything else goes cell by cell.
  if (first_col == last_col || style == 0 || (!cells.empty() && cells.back().col >= first_col) ||
      (!cells.empty() && cells.back().kind == Cell::Kind::Run && cells.back().i >= first_col)) {
    // Style 0 goes this way as well: a run counts as shown whatever its style, so one of style 0
    // would be written out as cells with neither value nor format.
    SheetWriter::set_style_run(row, first_col, last_col, style);
    return;
  }
  // Columns 4 to 9 take 16 bytes this way instead of 96.
  Cell run;
  run.col = static_cast<std::uint16_t>(first_col);
  run.kind = Cell::Kind::Run;
  run.style = style;
  run.i = last_col;
  cells.push_back(run);
}

void SheetBuffer::set_column_width(std::uint32_t col, double width) {
  check_cell(1, col);
  // Put as a negation so that NaN, for which both comparisons are false, is refused too. The same
  // form guards row heights and page margins.
  if (!(width >= 0.0 && width <= 255.0)) {
    throw WriteError("column width out of range: " + std::to_string(width));
  }
  columns_[col].width = width;
}

// Showing a column may leave an entry with neither width nor hidden mark; write_head() passes over
// such entries.
void SheetBuffer::set_column_hidden(std::uint32_t col, bool hidden) {
  check_cell(1, col);
  columns_[col].hidden = hidden;
}

// The height is kept apart from the cells, so a row can have one without any cell and is then
// still written.
void SheetBuffer::set_row_height(std::uint32_t row, double points) {
  check_cell(row, 1);
  if (!(points >= 0.0 && points <= 409.0)) {
    throw WriteError("row height out of range: " + std::to_string(points));
  }
  row_heights_[row] = points;
}

// The position is the key, so a second link on a cell replaces the first, whether it led to a URL
// or to a place in the workbook.
void SheetBuffer::set_hyperlink_url(std::uint32_t row, std::uint32_t col, std::string_view url) {
  check_cell(row, col);
  links_[{row, col}] = Link{std::string(url), true};
}

void SheetBuffer::set_hyperlink_location(std::uint32_t row, std::uint32_t col,
                                         std::string_view location) {
  check_cell(row, col);
  links_[{row, col}] = Link{std::string(strip_prefix(location, '#')), false};
}

void SheetBuffer::add_table(const TableSpec& table) {
  check_range(table.first_row, table.first_col, table.last_row, table.last_col);
  // A table needs a data row below its header row; without one none is written.
  if (table.last_row == table.first_row) return;
  if (!valid_table_name(table.display_name)) {
    throw WriteError("invalid table name: " + table.display_name);
  }
  for (const auto& t : tables_) {
    // Two ranges overlap when each starts no later than the other ends, in rows and in columns.
    // Tables over rows 1 to 5 and 5 to 9 of the same columns clash in row 5.
    if (t.first_row <= table.last_row && table.first_row <= t.last_row &&
        t.first_col <= table.last_col && table.first_col <= t.last_col) {
      throw WriteError("table " + table.display_name + " overlaps table " + t.display_name);
    }
  }
  // The last of the checks, because it also claims the name: a table refused earlier leaves
  // nothing behind. Names are compared across the workbook without regard to ASCII case, so
  // "Sales" and "SALES" clash.
  if (!tables_of_book_.table_names.insert(ascii_lower(table.display_name)).second) {
    throw WriteError("table name used twice: " + table.display_name);
  }
  tables_.push_back(table);
}

// Gives the names back for use by other sheets. They have to be lowered just as add_table() did,
// or they would not be found.
void SheetBuffer::release_table_names() {
  for (const auto& t : tables_) tables_of_book_.table_names.erase(ascii_lower(t.display_name));
}

void SheetBuffer::add_conditional_format(const ConditionalFormatSpec& cf) {
  // A range without rows (a detail sheet without detail rows) gets no format.
  if (cf.last_row < cf.first_row || cf.last_col < cf.first_col) return;
  check_range(cf.first_row, cf.first_col, cf.last_row, cf.last_col);
  // The font and fill go to the workbook's styles, and the rule keeps the id it gets for them. The
  // formula is stored without its leading "=".
  CondFormat f{cf, tables_of_book_.styles.add_dxf(cf.font, cf.fill)};
  f.spec.formula = std::string(strip_prefix(cf.formula, '='));
  cond_formats_.push_back(std::move(f));
}

// The position is the first cell that still scrolls: row 2, column 1 freezes the top row, and row
// 1, column 1 freezes nothing.
void SheetBuffer::freeze_panes(std::uint32_t row, std::uint32_t col) {
  check_cell(row, col);
  freeze_row_ = row;
  freeze_col_ = col;
}

void SheetBuffer::set_page_setup(const PageSetup& setup) {
  // A least scale of 0 passes: it means that fitting has no lower limit, see fitted().
  if (setup.scale < 10 || setup.scale > 400 || setup.min_fit_scale > 400) {
    throw WriteError("print scale out of range: " + std::to_string(setup.scale));
  }
  for (double m : {setup.margin_left, setup.margin_right, setup.margin_top, setup.margin_bottom,
                   setup.margin_header, setup.margin_footer}) {
    if (!(m >= 0.0 && m < 49.0)) throw WriteError("page margin out of range: " + std::to_string(m));
  }
  // A first row of 0 means no print area. A last row or column of 0 leaves that side open, to be
  // filled from the used range in print_names().
  if (setup.area_first_row != 0) {
    check_cell(setup.area_first_row, setup.area_first_col);
    if ((setup.area_last_row != 0 && setup.area_last_row < setup.area_first_row) ||
        (setup.area_last_col != 0 && setup.area_last_col < setup.area_first_col)) {
      throw WriteError("print area with its last cell before its first");
    }
    // An open end of 0 would fail the check, so the first row or column stands in for it.
    check_cell(std::max(setup.area_last_row, setup.area_first_row),
               std::max(setup.area_last_col, setup.area_first_col));
  }
  if (setup.title_first_row != 0) {
    check_range(setup.title_first_row, 1, setup.title_last_row, 1);
  }
  if (setup.title_first_col != 0) {
    check_range(1, setup.title_first_col, 1, setup.title_last_col);
  }
  // Set after the last check, so a refused setup leaves the earlier one in force.
  page_ = setup;
}

// Makes the header cells agree with the tables' column names and gives date cells a style for
// their kind. It may add texts and references to the shared strings, so their counts are final
// only afterwards.
void SheetBuffer::prepare() {
  table_columns_.assign(tables_.size(), {});
  for (std::size_t t = 0; t < tables_.size(); ++t) {
    const TableSpec& spec = tables_[t];
    std::set<std::string> seen;
    auto& names = table_columns_[t];
    for (std::uint32_t col = spec.first_col; col <= spec.last_col; ++col) {
      // Null also for a header column covered by a run. The pointer is not used after set_value()
      // below, which may move the row's cells.
      const Cell* c = find(spec.first_row, col);
      std::string name;
      if (c != nullptr) {
        switch (c->kind) {
          case Cell::Kind::Shared:
            name = tables_of_book_.strings.at(static_cast<std::uint32_t>(c->u));
            break;
          case Cell::Kind::Integer:
            xml::append_int(name, c->i);
            break;
          case Cell::Kind::Number:
          case Cell::Kind::Serial:
            xml::append_double(name, c->d);
            break;
          case Cell::Kind::Bool:
            name = c->i ? "TRUE" : "FALSE";
            break;
          default:
            break;
        }
      }
      // Blank, error and formula cells give no name. In a table that starts at column 4, such a
      // cell in column 6 is called "Column3".
      if (name.empty()) name = "Column" + std::to_string(col - spec.first_col + 1);
      // Column names are unique in a table, whatever their case.
      std::string unique = name;
      // Headers "Amount", "amount" and "Amount" become "Amount", "amount2" and "Amount3": the
      // third finds "amount2" taken as well and counts on.
      for (int k = 2; !seen.insert(ascii_lower(unique)).second; ++k) {
        unique = name + std::to_string(k);
      }
      // The header cell must hold exactly the column name, as a text.
      if (c == nullptr || c->kind != Cell::Kind::Shared ||
          tables_of_book_.strings.at(static_cast<std::uint32_t>(c->u)) != unique) {
        set_value(spec.first_row, col, CellValue::of_text(unique));
      }
      names.push_back(std::move(unique));
    }
  }
  // Comes after the headers, since a date there has become a text by now and must not get a date
  // format.
  rows_.update_serial_styles(
      [&](Cell& c) { c.style = tables_of_book_.styles.for_value_kind(c.style, c.date_kind); });
}

std::uint64_t SheetBuffer::shared_refs() const { return rows_.shared_refs(); }

// Pointers into `links_`, in the order in which write_tail() numbers them, valid while no link is
// removed.
std::vector<const SheetBuffer::Link*> SheetBuffer::external_links() const {
  std::vector<const Link*> out;
  for (const auto& [at, link] : links_) {
    if (link.external) out.push_back(&link);
  }
  return out;
}

// Fixes where the rows are cut, so rows must not change afterwards. Rows beyond the last cell
// count when they have a height: a height on row 10 makes the end 10, one past index 9.
SheetBuffer::Pieces::Pieces(const SheetBuffer& sheet) : sheet_(sheet) {
  std::size_t end = sheet.rows_.size();
  if (!sheet.row_heights_.empty())
    end = std::max<std::size_t>(end, sheet.row_heights_.rbegin()->first);
  // Runs are cut by counting cells (a run of styled blanks counts each of
  // its cells), so that the cut depends on the sheet alone.
  std::size_t cells = 0;
  starts_.push_back(0);
  for (std::size_t row = 0; row < end; ++row) {
    // The cut falls between rows, so a piece can run over the limit by part of a row. Rows of 100
    // cells count 101 each, and the first cut comes after 82 of them, at 8,282.
    if (cells >= cells_per_piece) {
      starts_.push_back(row);
      cells = 0;
    }
    // The extra 1 stands for the row itself, so a long stretch of empty rows is cut up too.
    cells += 1 + sheet.rows_.weight(row);
  }
  starts_.push_back(end);
}

// Piece 0 is the head and the last one the tail; piece k between them holds the rows from
// starts_[k - 1] up to, but not including, starts_[k]. Joined in order they make the whole part,
// since the head opens the sheet data and the tail closes it.
void SheetBuffer::Pieces::write(std::size_t k, std::string& out) const {
  if (k == 0) {
    sheet_.write_head(out);
  } else if (k + 1 == size()) {
    sheet_.write_tail(out);
  } else {
    for (std::size_t row = starts_[k - 1]; row < starts_[k]; ++row) sheet_.write_row(out, row);
  }
}

// Rows without a value or a style are left out, and with no such cell in the sheet the range stays
// all zero, which the callers test for. Rows come in ascending order, so the first one found is
// the top.
SheetBuffer::Range SheetBuffer::used_range() const {
  Range used;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto [first, last] = rows_.shown_columns(i);
    if (first == 0) continue;
    const auto r = static_cast<std::uint32_t>(i + 1);
    if (used.r1 == 0) used.r1 = r;
    used.r2 = r;
    if (used.c1 == 0 || first < used.c1) used.c1 = first;
    used.c2 = std::max<std::uint32_t>(used.c2, last);
  }
  return used;
}

// Writes what precedes the rows, in the order the format prescribes, and leaves the sheet data
// element open for them.
void SheetBuffer::write_head(std::string& out) const {
  xml::Writer w(out);
  w.declaration();
  out +=
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

  if (fitted()) {
    w.start("sheetPr");
    w.start("pageSetUpPr");
    w.attr("fitToPage", "1");
    w.end("pageSetUpPr");
    w.end("sheetPr");
  }
  const Range used = used_range();
  w.start("dimension");
  w.attr("ref",
         used.r1 == 0 ? std::string("A1") : xml::range_ref(used.r1, used.c1, used.r2, used.c2));
  w.end("dimension");

  w.start("sheetViews");
  w.start("sheetView");
  if (first_) w.attr("tabSelected", "1");
  w.attr("workbookViewId", 0);
  if (freeze_row_ > 1 || freeze_col_ > 1) {
    std::string top_left;
    xml::append_cell_ref(top_left, freeze_row_, freeze_col_);
    // Names the pane that scrolls. Freezing at row 3, column 2 splits off one column and two rows,
    // and the bottom right pane starts at B3.
    const char* pane = freeze_row_ > 1 && freeze_col_ > 1 ? "bottomRight"
                       : freeze_row_ > 1                  ? "bottomLeft"
                                                          : "topRight";
    w.start("pane");
    if (freeze_col_ > 1) w.attr("xSplit", std::int64_t{freeze_col_ - 1});
    if (freeze_row_ > 1) w.attr("ySplit", std::int64_t{freeze_row_ - 1});
    w.attr("topLeftCell", top_left);
    w.attr("activePane", pane);
    w.attr("state", "frozen");
    w.end("pane");
    w.start("selection");
    w.attr("pane", pane);
    w.attr("activeCell", top_left);
    w.attr("sqref", top_left);
    w.end("selection");
  }
  w.end("sheetView");
  w.end("sheetViews");

  w.start("sheetFormatPr");
  w.attr("defaultRowHeight", "15");
  w.end("sheetFormatPr");

  // Runs of neighbouring columns with the same width and visibility share one <col>.
  bool any_col = false;
  for (auto it = columns_.begin(); it != columns_.end();) {
    auto last = it;
    auto next = std::next(it);
    // Columns 2, 3 and 4 of one width become a single entry from 2 to 4. A column without settings
    // in between ends the stretch, because the next key is then no longer one higher.
    while (next != columns_.end() && next->first == last->first + 1 && next->second == it->second) {
      last = next++;
    }
    const ColumnInfo& info = it->second;
    if (info.width || info.hidden) {
      // Opened with the first column that has something to say, since the format allows no empty
      // list of columns.
      if (!any_col) w.start("cols");
      any_col = true;
      w.start("col");
      w.attr("min", std::int64_t{it->first});
      w.attr("max", std::int64_t{last->first});
      // A hidden column without a width of its own keeps the default one, so
      // that showing it again gives it back.
      w.attr_double("width", info.width.value_or(default_column_width));
      if (info.hidden) w.attr("hidden", "1");
      if (info.width) w.attr("customWidth", "1");
      w.end("col");
    }
    it = next;
  }
  if (any_col) w.end("cols");
  out += "<sheetData>";
}

namespace {

// Copies without checking for room; write_row() sees to that before it starts a cell.
char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// The letters of column `col`: those of one and two letters (up to ZZ) inline.
char* put_letters(char* p, std::uint32_t col) {
  if (col <= 26) {
    *p = static_cast<char>('A' + col - 1);
    return p + 1;
  }
  // Column 27 gives AA and 702 gives ZZ: 702 - 27 = 675, and both 675 / 26 and 675 % 26 are 25.
  if (col <= 702) {
    p[0] = static_cast<char>('A' + (col - 27) / 26);
    p[1] = static_cast<char>('A' + (col - 27) % 26);
    return p + 2;
  }
  return put_column_letters(p, col);
}

}  // namespace

// Writes nothing for a row with neither cells nor a height. The weight also counts cells that are
// not shown, so whether the row has any content is known only after the visit, and its start may
// have to be taken back.
void SheetBuffer::write_row(std::string& out, std::size_t index) const {
  const auto row = static_cast<std::uint32_t>(index + 1);
  const auto height = row_heights_.find(row);
  if (height == row_heights_.end() && rows_.weight(index) == 0) return;
  // The row's start goes out first and is taken back when no cell follows.
  const std::size_t start = out.size();
  // The row number is turned into text once and copied into each cell reference.
  char row_text[12];
  const auto row_len = static_cast<std::size_t>(
      std::to_chars(row_text, row_text + sizeof row_text, row).ptr - row_text);
  out += "<row r=\"";
  out.append(row_text, row_len);
  out += '"';
  if (height != row_heights_.end()) {
    out += " ht=\"";
    xml::append_double(out, height->second);
    out += "\" customHeight=\"1\"";
  }
  out += '>';
  const std::size_t head_end = out.size();
  // Cells are made in `buf`, at most some 80 bytes each (reference, style,
  // kind and a number), and appended to `out` when it fills, before a
  // formula's text and at the row's end.
  char buf[4096];
  constexpr std::size_t cell_room = 160;
  char* const buf_end = buf + sizeof buf;
  char* p = buf;
  const auto flush = [&] {
    out.append(buf, static_cast<std::size_t>(p - buf));
    p = buf;
  };
  const auto open_cell = [&](std::uint32_t col) {
    // Room is checked here, once per cell. What a cell adds to the buffer before the next check
    // must therefore stay within `cell_room`; texts of any length go straight to `out`.
    if (static_cast<std::size_t>(buf_end - p) < cell_room) flush();
    p = put(p, "<c r=\"");
    p = put_letters(p, col);
    std::memcpy(p, row_text, row_len);
    p += row_len;
  };
  rows_.visit(index, [&](const Cell& c, const Decimal& decimal) {
    if (!c.shown()) return;
    if (c.kind == Cell::Kind::Run) {
      // The format has no cell over several columns, so a run is written out in full: columns 4 to
      // 6 of row 2 become D2, E2 and F2 with the same style.
      for (auto col = static_cast<std::uint32_t>(c.col); col <= static_cast<std::uint32_t>(c.i);
           ++col) {
        open_cell(col);
        p = put(p, "\" s=\"");
        p = std::to_chars(p, buf_end, c.style).ptr;
        p = put(p, "\"/>");
      }
      return;
    }
    open_cell(c.col);
    *p++ = '"';
    if (c.style != 0) {
      p = put(p, " s=\"");
      p = std::to_chars(p, buf_end, c.style).ptr;
      *p++ = '"';
    }
    switch (c.kind) {
      case Cell::Kind::Blank:
        p = put(p, "/>");
        break;
      case Cell::Kind::Shared:
        p = put(p, " t=\"s\"><v>");
        p = std::to_chars(p, buf_end, c.u).ptr;
        p = put(p, "</v></c>");
        break;
      case Cell::Kind::Number:
      case Cell::Kind::Serial:
        p = put(p, "><v>");
        // A value packed as a short decimal is written from its digits: 1234.56 is m = 123456 with
        // k = 2. Otherwise k is negative and to_chars finds the shortest text for the double.
        p = decimal.k < 0 ? std::to_chars(p, buf_end, c.d).ptr
                          : put_decimal(p, c.d, decimal.m, static_cast<unsigned>(decimal.k));
        p = put(p, "</v></c>");
        break;
      case Cell::Kind::Integer:
        p = put(p, "><v>");
        p = std::to_chars(p, buf_end, c.i).ptr;
        p = put(p, "</v></c>");
        break;
      case Cell::Kind::Bool:
        p = put(p, c.i ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>");
        break;
      case Cell::Kind::Formula:
        p = put(p, "><f>");
        // The formula's text goes directly to `out`, so what the buffer holds of this cell has to
        // go first.
        flush();
        xml::append_text(out, formulas_[c.u]);
        out += "</f></c>";
        break;
      case Cell::Kind::FormulaInt:
        p = put(p, "><f>");
        flush();
        xml::append_text(out, formulas_[c.u >> 32]);
        p = put(p, "</f><v>");
        // Through a signed 32-bit number, so that 0xFFFFFFFF comes out as -1 again.
        p = std::to_chars(p, buf_end, static_cast<std::int32_t>(c.u & UINT32_MAX)).ptr;
        p = put(p, "</v></c>");
        break;
      case Cell::Kind::FormulaValue: {
        const CachedValue& value = cached_[c.u & UINT32_MAX];
        // An empty type means a number, which needs no type attribute. It has to be settled before
        // the cell's start tag is closed.
        if (!value.type.empty()) {
          p = put(p, " t=\"");
          p = put(p, value.type);
          *p++ = '"';
        }
        p = put(p, "><f>");
        flush();
        xml::append_text(out, formulas_[c.u >> 32]);
        // The buffer is empty since the flush, so the rest of the cell can follow in `out` without
        // getting ahead of anything.
        out += "</f><v>";
        xml::append_text(out, value.text);
        out += "</v></c>";
        break;
      }
      case Cell::Kind::Error:
        p = put(p, " t=\"e\"><v>#NUM!</v></c>");
        break;
      case Cell::Kind::Run:
        break;  // written above
    }
  });
  // Must come before the size is compared below, or cells still in the buffer would be taken for
  // none.
  flush();
  if (out.size() == head_end) {
    // No cell: a row with a height stays, as an empty element.
    if (height == row_heights_.end()) {
      out.resize(start);
    } else {
      // Drops the closing bracket of the start tag, the last character of the head, to make the
      // element an empty one.
      out.resize(head_end - 1);
      out += "/>";
    }
    return;
  }
  out += "</row>";
}

// Closes the sheet data and adds what follows the rows, in the order the format prescribes:
// conditional formats, links, page setup, tables.
void SheetBuffer::write_tail(std::string& out) const {
  out += "</sheetData>";
  xml::Writer w(out);
  // Rules rank in the order they were added; 1 is the highest.
  int priority = 1;
  for (const auto& f : cond_formats_) {
    const auto& s = f.spec;
    w.start("conditionalFormatting");
    w.attr("sqref", xml::range_ref(s.first_row, s.first_col, s.last_row, s.last_col));
    w.start("cfRule");
    w.attr("type", "cellIs");
    w.attr("dxfId", std::int64_t{f.dxf});
    w.attr("priority", priority++);
    if (s.stop_if_true) w.attr("stopIfTrue", "1");
    w.attr("operator", "notEqual");
    w.start("formula");
    w.text(s.formula);
    w.end("formula");
    w.end("cfRule");
    w.end("conditionalFormatting");
  }
  if (!links_.empty()) {
    w.start("hyperlinks");
    int rel = 1;
    for (const auto& [at, link] : links_) {
      std::string ref;
      xml::append_cell_ref(ref, at.first, at.second);
      w.start("hyperlink");
      w.attr("ref", ref);
      if (link.external) {
        // Only links out of the workbook take a relationship id. The ids follow the order of
        // external_links(), which the sheet's relationships have to keep as well.
        w.attr("r:id", "rId" + std::to_string(rel++));
      } else {
        w.attr("location", link.target);
        w.attr("display", link.target);
      }
      w.end("hyperlink");
    }
    w.end("hyperlinks");
  }
  write_page_setup(out);
  if (!tables_.empty()) {
    // Tables are numbered on from the external links: with two of those, the first table is rId3,
    // however many links stay inside the workbook.
    const std::size_t first_rel = external_links().size() + 1;
    w.start("tableParts");
    w.attr("count", static_cast<std::int64_t>(tables_.size()));
    for (std::size_t t = 0; t < tables_.size(); ++t) {
      w.start("tablePart");
      w.attr("r:id", "rId" + std::to_string(first_rel + t));
      w.end("tablePart");
    }
    w.end("tableParts");
  }
  out += "</worksheet>";
}

namespace {

// A sheet title as a formula refers to it: in apostrophes, each apostrophe doubled.
std::string quoted_title(std::string_view title) {
  std::string out = "'";
  for (char c : title) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Splits the reference at its first digit to put in the second dollar sign: row 12, column 28 is
// AB12 and becomes $AB$12.
std::string absolute_ref(std::uint32_t row, std::uint32_t col) {
  std::string out = "$";
  std::string ref;
  xml::append_cell_ref(ref, row, col);
  const std::size_t digits = ref.find_first_of("0123456789");
  return out + ref.substr(0, digits) + "$" + ref.substr(digits);
}

// Built from the cell in row 1: $AB$1 is cut before its last dollar sign, which leaves $AB.
std::string absolute_column(std::uint32_t col) {
  const std::string ref = absolute_ref(1, col);
  return ref.substr(0, ref.rfind('$'));
}

// The printable width of a page in points, between its side margins.
double printable_width(const PageSetup& setup) {
  // Any paper other than Letter is measured as A4. Margins are in inches: Letter upright with 0.7
  // on both sides leaves 612 - 100.8 = 511.2 points.
  const bool letter = setup.paper_size == 1;
  const double width = setup.landscape ? (letter ? 792.0 : 841.89) : (letter ? 612.0 : 595.28);
  return width - 72.0 * (setup.margin_left + setup.margin_right);
}

// Points per unit of column width: a character of the default font is 7
// pixels wide, 96 pixels make an inch of 72 points.
constexpr double points_per_width = 7.0 * 72.0 / 96.0;

}  // namespace

// Whether the sheet is printed fitted to pages. With a least scale and a width of one page,
// fitting is given up when the columns would not fit even at that scale; write_page_setup() then
// prints at the least scale instead.
bool SheetBuffer::fitted() const {
  if (!page_ || !page_->fit) return false;
  if (page_->min_fit_scale == 0 || page_->fit_width != 1) return true;
  // The printed columns: the title columns, then those of the print area
  // (the whole used range without one); hidden columns take no room.
  const Range used = used_range();
  // Without a print area the columns count from the first one; an open end reaches to the last
  // used column, but not left of the start.
  std::uint32_t first = page_->area_first_row != 0 ? page_->area_first_col : 1;
  std::uint32_t last = page_->area_first_row != 0 && page_->area_last_col != 0
                           ? page_->area_last_col
                           : std::max(first, used.c2);
  double width = 0.0;
  auto add = [&](std::uint32_t col) {
    const auto it = columns_.find(col);
    if (it != columns_.end() && it->second.hidden) return;
    width += it != columns_.end() && it->second.width ? *it->second.width : default_column_width;
  };
  if (page_->title_first_col != 0) {
    for (std::uint32_t col = page_->title_first_col; col <= page_->title_last_col; ++col) add(col);
    // Title columns inside the print area are counted once: with titles 1 to 2 and an area 1 to 6,
    // columns 3 to 6 are left to add.
    if (first <= page_->title_last_col) first = page_->title_last_col + 1;
  }
  for (std::uint32_t col = first; col <= last; ++col) add(col);
  // At a least scale of 50 a unit of width takes 5.25 * 0.5 = 2.625 points, so 511.2 points hold
  // columns of about 194.7 units together.
  return printable_width(*page_) >= width * points_per_width * page_->min_fit_scale / 100.0;
}

void SheetBuffer::write_page_setup(std::string& out) const {
  xml::Writer w(out);
  const PageSetup defaults;
  const PageSetup& page = page_ ? *page_ : defaults;
  if (page.centre_horizontally) {
    w.start("printOptions");
    w.attr("horizontalCentered", "1");
    w.end("printOptions");
  }
  // Margins are written even when no setup was given, then from the defaults; the elements after
  // them need one.
  w.start("pageMargins");
  w.attr_double("left", page.margin_left);
  w.attr_double("right", page.margin_right);
  w.attr_double("top", page.margin_top);
  w.attr_double("bottom", page.margin_bottom);
  w.attr_double("header", page.margin_header);
  w.attr_double("footer", page.margin_footer);
  w.end("pageMargins");
  if (!page_) return;
  const bool fit = fitted();
  w.start("pageSetup");
  if (page.paper_size != 0) w.attr("paperSize", std::int64_t{page.paper_size});
  if (!fit) {
    // When fitting was asked for but given up, the least scale applies rather than the sheet's
    // own. 100 is the format's default and is left out.
    const std::uint32_t scale = page.fit ? page.min_fit_scale : page.scale;
    if (scale != 100) w.attr("scale", std::int64_t{scale});
  } else {
    w.attr("fitToWidth", std::int64_t{page.fit_width});
    w.attr("fitToHeight", std::int64_t{page.fit_height});
  }
  if (page.over_then_down) w.attr("pageOrder", "overThenDown");
  w.attr("orientation", page.landscape ? "landscape" : "portrait");
  w.end("pageSetup");
  if (!page.header.empty() || !page.footer.empty()) {
    w.start("headerFooter");
    if (!page.header.empty()) w.text_element("oddHeader", page.header);
    if (!page.footer.empty()) w.text_element("oddFooter", page.footer);
    w.end("headerFooter");
  }
}

// The names the workbook defines for this sheet's print area and repeated titles, each with its
// formula. Open ends are filled from the used range, so the call belongs after the last cell is
// written.
std::vector<std::pair<std::string, std::string>> SheetBuffer::print_names() const {
  std::vector<std::pair<std::string, std::string>> names;
  if (!page_) return names;
  const std::string sheet = quoted_title(title_) + "!";
  if (page_->area_first_row != 0) {
    const Range used = used_range();
    // An area open at the bottom ends at the last used row, yet not above its own first row, so an
    // empty sheet still gives a proper range.
    const std::uint32_t last_row =
        page_->area_last_row != 0 ? page_->area_last_row : std::max(used.r2, page_->area_first_row);
    const std::uint32_t last_col =
        page_->area_last_col != 0 ? page_->area_last_col : std::max(used.c2, page_->area_first_col);
    names.emplace_back("_xlnm.Print_Area",
                       sheet + absolute_ref(page_->area_first_row, page_->area_first_col) + ":" +
                           absolute_ref(last_row, last_col));
  }
  std::string titles;
  if (page_->title_first_col != 0) {
    titles += sheet + absolute_column(page_->title_first_col) + ":" +
              absolute_column(page_->title_last_col);
  }
  if (page_->title_first_row != 0) {
    // Title columns and rows share one name, joined by a comma: columns 1 to 2 and row 1 of a
    // sheet called Data give 'Data'!$A:$B,'Data'!$1:$1.
    if (!titles.empty()) titles += ",";
    titles += sheet + "$" + std::to_string(page_->title_first_row) + ":$" +
              std::to_string(page_->title_last_row);
  }
  if (!titles.empty()) names.emplace_back("_xlnm.Print_Titles", titles);
  return names;
}

}  // namespace tabvane::xlsx::write_detail
