// The cells of a worksheet's rows: the row being written as cells of 16
// bytes, every other row packed into a few bytes a cell.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/large_pages.h"
#include "support/varint.h"
#include "values/cell_value.h"
#include "xlsx/write/decimal.h"

namespace tabvane::xlsx::write_detail {

// One stored cell: 16 bytes.
struct Cell {
  // Formula: `u` is the index of its text, and it has no cached value.
  // FormulaInt and FormulaValue: the text's index in the high 32 bits of `u`;
  // the low 32 bits hold the cached value, a whole number (FormulaInt), or
  // the index of the cached value among the sheet's others (FormulaValue).
  // Run: styled cells without value from `col` to column `i`, one entry for
  // a whole stretch of a row (the changed blank cells of a one-sided row).
  enum class Kind : std::uint8_t {
    Blank,
    Shared,
    Number,
    Integer,
    Bool,
    Formula,
    FormulaInt,
    FormulaValue,
    Serial,
    Error,
    Run
  };
  std::uint16_t col = 0;
  Kind kind = Kind::Blank;
  ValueKind date_kind = ValueKind::None;  // for Serial: Date, DateTime, Time or Duration
  std::uint32_t style = 0;
  union {
    double d;
    std::int64_t i;
    std::uint64_t u;  // shared string or formula index, see Kind
  };
  Cell() : u(0) {}
  // Whether the cell holds a double in `d` (else its value is the integer `i`).
  bool holds_double() const { return kind == Kind::Number || kind == Kind::Serial; }
  // Whether the cell is written out: it has a value or a format.
  bool shown() const { return kind != Kind::Blank || style != 0; }
};
static_assert(sizeof(Cell) == 16);

// A double as decimal_value(m, k); k < 0 when it is not known as one.
struct Decimal {
  std::int64_t m = 0;
  int k = -1;
};

// Rows of cells sorted by column. The row last asked for by edit() is open:
// a vector of cells to change at will. Every other row is packed: per cell
// its column, kinds, style and value as variable-length numbers (a double as
// its 8 bytes unless it is a short decimal such as 1234.56 or 45000, which
// reads back as exactly the same double; the style of a Serial cell in 4
// bytes so that it can be changed in place), some 4 to 12 bytes instead of
// 16, since a detail sheet can hold tens of millions of cells. A writer that goes row by row packs
// each row once; one that goes back to a row unpacks it again first.
class RowStore {
 public:
  RowStore() = default;
  RowStore(const RowStore&) = delete;  // rows point into its blocks
  RowStore& operator=(const RowStore&) = delete;
  ~RowStore();

  // Rows 0 .. size() - 1 exist (some empty).
  std::size_t size() const { return rows_.size(); }
  // The cells of row `index`, to change; rows up to it are made when missing.
  // The reference holds until the next call of edit().
  std::vector<Cell>& edit(std::size_t index);
  // Calls fn(const Cell&) for each cell of row `index` in column order, or
  // fn(const Cell&, const Decimal&) with the short decimal of a Number or
  // Serial cell that was packed as one (k < 0 for any other cell). Safe on
  // several threads at once while no row is changed.
  template <class Fn>
  void visit(std::size_t index, Fn&& fn) const;
  // The cells of row `index` counted as written out: a run counts each of its columns.
  std::size_t weight(std::size_t index) const;
  // The cells of all rows that refer to the shared string table.
  std::uint64_t shared_refs() const;
  // The first and last column of row `index` at which a cell with a value or
  // a style starts (a run counts by its first column); {0, 0} for none.
  std::pair<std::uint16_t, std::uint16_t> shown_columns(std::size_t index) const;
  // Calls fn(Cell&) on every Serial cell, row by row, in column order, and
  // keeps the changes to its style. A cell packed as a copy (see note_copy)
  // shares its source's bytes, and so the change made to its source.
  template <class Fn>
  void update_serial_styles(Fn&& fn);
  // Notes that cells first_copy .. first_copy + count - 1 of the open row
  // were made as copies of cells first_source .. first_source + count - 1,
  // moved right by the same number of columns. When the row is packed and
  // they still are such copies, they are stored as a reference to their
  // source's bytes.
  void note_copy(std::size_t first_source, std::size_t first_copy, std::size_t count);

 private:
  struct Packed {
    std::uint8_t* bytes = nullptr;  // in a block (see place), or on the heap
    std::uint32_t size : 31 = 0;    // bytes
    std::uint32_t heap : 1 = 0;     // whether `bytes` is the row's own, from new[]
    // Counts of the row, as weight() and shared_refs() give them (at most
    // 16,384 each, the columns of the format).
    std::uint32_t weight : 16 = 0;
    std::uint32_t shared : 15 = 0;
    std::uint32_t has_serial : 1 = 0;
  };
  static_assert(sizeof(Packed) == 16);
  static std::pair<std::uint16_t, std::uint16_t> shown_of(const std::vector<Cell>& cells);
  static std::size_t weight_of(const Cell& c) {
    return c.kind == Cell::Kind::Run ? static_cast<std::size_t>(c.i) - c.col + 1 : 1;
  }
  // Reads one packed cell at `p`; returns the byte after it.
  struct Copy {
    std::size_t first_source = 0, first_copy = 0, count = 0;
  };
  static bool is_copy(const std::vector<Cell>& cells, const Copy& copy);
  static const std::uint8_t* unpack(const std::uint8_t* p, Cell& c, Decimal& decimal);
  // Reads the copy at `p` (its column 0 byte read): its column shift and
  // the bytes of its source; returns the byte after it.
  static const std::uint8_t* unpack_copy(const std::uint8_t* p, std::uint64_t& shift,
                                         std::uint64_t& from, std::uint64_t& bytes) {
    p = get_varint(p, shift);
    p = get_varint(p, from);
    return get_varint(p, bytes);
  }
  void pack(std::size_t index, const std::vector<Cell>& cells);
  void close_open();
  // Room for `size` packed bytes of the row being packed: carved out of
  // blocks that are given back only when the store goes, so that a row
  // costs no allocation of its own; a row packed again (whose first bytes
  // stay unused in their block) or too large to share a block gets its own.
  // The first blocks (1 MiB) are of 64 KiB each, so a small sheet holds
  // little; the others are large blocks (see large_pages.h), which a large
  // sheet fills at one page fault per 2 MiB, or finds already in place when
  // another store gave them back.
  void place(Packed& row, std::size_t size);
  // Frees a row's bytes of its own; the row becomes empty.
  static void drop(Packed& row);

  static constexpr std::size_t none = ~std::size_t{0};
  std::vector<Packed> rows_;  // the open row's entry is empty
  // shown_columns() of the packed rows, first column in the low half.
  std::vector<std::uint32_t> shown_;
  std::vector<Cell> open_;
  std::size_t open_index_ = none;
  std::vector<std::uint8_t> scratch_;   // room for the row being packed
  std::vector<Copy> copies_;            // noted on the open row
  std::vector<std::uint32_t> offsets_;  // where each cell of the row being packed starts
  std::vector<std::uint8_t> copied_;    // whether it is packed as part of a copy
  bool reopened_ = false;               // whether the open row was packed before
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  // the first blocks
  std::vector<LargeBlock> large_;                        // and the others
  std::uint8_t* block_ = nullptr;  // where the next row's bytes go in the last block
  std::size_t room_ = 0;           // and the bytes left after it
};

namespace packed {

// The packed kinds beside those of Cell::Kind: a double that is a short
// decimal (see decimal.h), stored as its whole number m. A Number keeps its
// decimals k in the high half of its kinds byte; a Serial, whose kinds byte
// holds its date kind, keeps them in the low 4 bits of its number.
inline constexpr unsigned number_decimal = 11;
inline constexpr unsigned serial_decimal = 12;

inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}

inline std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

}  // namespace packed

inline const std::uint8_t* RowStore::unpack(const std::uint8_t* p, Cell& c, Decimal& decimal) {
  std::uint64_t v = 0;
  decimal.k = -1;
  p = get_varint(p, v);
  c.col = static_cast<std::uint16_t>(v);
  const std::uint8_t kinds = *p++;
  const unsigned kind = kinds & 0x0Fu;
  c.kind = static_cast<Cell::Kind>(kind);
  c.date_kind = static_cast<ValueKind>(kinds >> 4);
  if (kind == static_cast<unsigned>(Cell::Kind::Serial) || kind == packed::serial_decimal) {
    std::memcpy(&c.style, p, 4);
    p += 4;
    if (kind == packed::serial_decimal) {
      c.kind = Cell::Kind::Serial;
      p = get_varint(p, v);
      decimal.m = packed::unzigzag(v >> 4);
      decimal.k = static_cast<int>(v & 0x0F);
      c.d = decimal_value(decimal.m, static_cast<unsigned>(decimal.k));
      return p;
    }
    std::memcpy(&c.d, p, 8);
    return p + 8;
  }
  p = get_varint(p, v);
  c.style = static_cast<std::uint32_t>(v);
  if (kind == static_cast<unsigned>(Cell::Kind::Number)) {
    std::memcpy(&c.d, p, 8);
    return p + 8;
  }
  p = get_varint(p, v);
  if (kind == packed::number_decimal) {
    c.kind = Cell::Kind::Number;
    c.date_kind = ValueKind::None;
    decimal.m = packed::unzigzag(v);
    decimal.k = kinds >> 4;
    c.d = decimal_value(decimal.m, static_cast<unsigned>(decimal.k));
    return p;
  }
  c.i = packed::unzigzag(v);
  return p;
}

template <class Fn>
void RowStore::visit(std::size_t index, Fn&& fn) const {
  constexpr bool with_decimal = std::is_invocable_v<Fn, const Cell&, const Decimal&>;
  if (index == open_index_) {
    const Decimal unknown;
    for (const Cell& c : open_) {
      if constexpr (with_decimal) {
        fn(c, unknown);
      } else {
        fn(c);
      }
    }
    return;
  }
  if (index >= rows_.size()) return;
  const Packed& row = rows_[index];
  const std::uint8_t* p = row.bytes;
  const std::uint8_t* const end = p + row.size;
  const std::uint8_t* const start = p;
  Cell c;
  Decimal decimal;
  auto call = [&] {
    if constexpr (with_decimal) {
      fn(static_cast<const Cell&>(c), static_cast<const Decimal&>(decimal));
    } else {
      fn(static_cast<const Cell&>(c));
    }
  };
  while (p != end) {
    if (*p == 0) {  // a copy of cells before it, moved right
      std::uint64_t shift = 0, from = 0, bytes = 0;
      p = unpack_copy(p + 1, shift, from, bytes);
      for (const std::uint8_t* q = start + from; q != start + from + bytes;) {
        q = unpack(q, c, decimal);
        c.col = static_cast<std::uint16_t>(c.col + shift);
        if (c.kind == Cell::Kind::Run) c.i += static_cast<std::int64_t>(shift);
        call();
      }
      continue;
    }
    p = unpack(p, c, decimal);
    call();
  }
}

template <class Fn>
void RowStore::update_serial_styles(Fn&& fn) {
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    if (index == open_index_) {
      for (Cell& c : open_) {
        if (c.kind == Cell::Kind::Serial) fn(c);
      }
      continue;
    }
    const Packed& row = rows_[index];
    if (!row.has_serial) continue;
    std::uint8_t* p = row.bytes;
    std::uint8_t* const end = p + row.size;
    Cell c;
    Decimal decimal;
    while (p != end) {
      std::uint8_t* const at = p;
      if (*p == 0) {  // a copy: its source's bytes are updated where they lie
        std::uint64_t shift = 0, from = 0, bytes = 0;
        p = const_cast<std::uint8_t*>(unpack_copy(p + 1, shift, from, bytes));
        continue;
      }
      p = const_cast<std::uint8_t*>(unpack(p, c, decimal));
      if (c.kind != Cell::Kind::Serial) continue;
      fn(c);
      // The style of a Serial cell: 4 bytes right after the kinds.
      std::uint64_t col = 0;
      std::memcpy(const_cast<std::uint8_t*>(get_varint(at, col)) + 1, &c.style, 4);
    }
  }
}

}  // namespace tabvane::xlsx::write_detail
