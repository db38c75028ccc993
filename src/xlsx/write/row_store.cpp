// Packing of the rows of a worksheet being written.
#include "xlsx/write/row_store.h"

#include <algorithm>

namespace tabvane::xlsx::write_detail {
namespace {

// The most bytes one cell packs into: column 3, kinds 1, style 5, value 10.
constexpr std::size_t max_packed_cell = 19;

// Packed kinds share the low four bits of a cell's kinds byte with Cell::Kind, so number_decimal
// must lie above Run to be told apart from it.
static_assert(static_cast<unsigned>(Cell::Kind::Run) < packed::number_decimal);
// The kinds byte has four bits for the packed kind and four for either a date kind or a count of
// decimals; a larger value would spill into the other half.
static_assert(packed::serial_decimal < 16 && max_decimals < 16);
static_assert(static_cast<unsigned>(ValueKind::Duration) < 16);

}  // namespace

// Only rows with an allocation of their own need freeing here; the others lie inside blocks_ and
// large_, which release their memory themselves.
RowStore::~RowStore() {
  for (Packed& row : rows_) drop(row);
}

// Bytes that lie in a block are not given back: the block keeps the gap until the store is
// destroyed.
void RowStore::drop(Packed& row) {
  if (row.heap) delete[] row.bytes;
  row = Packed{};
}

// Gives the row `size` bytes, cut from the current block where possible. Rows above 16,384 bytes,
// a quarter of a block, get their own allocation, so moving on to a new block never abandons more
// than that in a small one. A reopened row does too, as drop() can then free it, and editing it
// repeatedly does not eat up blocks.
void RowStore::place(Packed& row, std::size_t size) {
  constexpr std::size_t block_size = std::size_t{1} << 16;
  constexpr std::size_t small_blocks = 16;
  if (reopened_ || size > block_size / 4) {
    row.bytes = new std::uint8_t[size];
    row.heap = 1;
    return;
  }
  if (room_ < size) {
    // The first 16 blocks, 1 MiB together, are small, so a small sheet does not pay for a large
    // block.
    if (blocks_.size() < small_blocks) {
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(block_size));
      block_ = blocks_.back().get();
      room_ = block_size;
    } else {
      large_.emplace_back(allocate_large_block());
      block_ = static_cast<std::uint8_t*>(large_.back().get());
      room_ = large_page_bytes;
    }
  }
  row.bytes = block_;
  block_ += size;
  room_ -= size;
}

// Unpacks row `index` for editing, first packing whichever row was open. The reference is to the
// one shared buffer: after a call for another index, it shows that other row's cells. A row past
// the end is created empty.
std::vector<Cell>& RowStore::edit(std::size_t index) {
  if (index == open_index_) return open_;
  close_open();
  if (rows_.size() <= index) rows_.resize(index + 1);
  open_.clear();
  visit(index, [&](const Cell& c) { open_.push_back(c); });
  // Must be noted before drop() clears the pointer, and after visit() has read the bytes that
  // drop() may free.
  reopened_ = rows_[index].bytes != nullptr;
  drop(rows_[index]);
  open_index_ = index;
  return open_;
}

std::size_t RowStore::weight(std::size_t index) const {
  if (index == open_index_) {
    // The packed weight was dropped when the row was opened, so it is summed from the cells as
    // they stand.
    std::size_t n = 0;
    for (const Cell& c : open_) n += weight_of(c);
    return n;
  }
  return index < rows_.size() ? rows_[index].weight : 0;
}

// First and last shown column, or {0, 0} when no cell is shown; 0 can mean "none" because real
// columns start at 1.
std::pair<std::uint16_t, std::uint16_t> RowStore::shown_of(const std::vector<Cell>& cells) {
  std::pair<std::uint16_t, std::uint16_t> cols{0, 0};
  for (const Cell& c : cells) {
    if (!c.shown()) continue;
    if (cols.first == 0) cols.first = c.col;
    cols.second = c.col;  // cells are sorted by column
  }
  return cols;
}

std::pair<std::uint16_t, std::uint16_t> RowStore::shown_columns(std::size_t index) const {
  if (index == open_index_) return shown_of(open_);
  // shown_ grows only when a row is packed, so it can be shorter than rows_.
  if (index >= shown_.size()) return {0, 0};
  const std::uint32_t cols = shown_[index];
  return {static_cast<std::uint16_t>(cols & 0xFFFF), static_cast<std::uint16_t>(cols >> 16)};
}

// The open row is counted from its cells; its packed entry was reset by edit(), so nothing counts
// twice.
std::uint64_t RowStore::shared_refs() const {
  std::uint64_t n = 0;
  for (const Packed& row : rows_) n += row.shared;
  for (const Cell& c : open_) n += c.kind == Cell::Kind::Shared ? 1 : 0;
  return n;
}

void RowStore::close_open() {
  if (open_index_ == none) return;
  const std::size_t index = open_index_;
  open_index_ = none;
  pack(index, open_);
  open_.clear();
  // Noted copies are positions in the row just packed and mean nothing for the next one.
  copies_.clear();
}

// Positions index the open row's cells. The source must end before the copy begins: 3 cells from 0
// copied to 3 are noted, copied to 2 they are not. pack() relies on this to find the source's
// bytes already written.
void RowStore::note_copy(std::size_t first_source, std::size_t first_copy, std::size_t count) {
  if (count >= 2 && first_source + count <= first_copy) {
    copies_.push_back({first_source, first_copy, count});
  }
}

// Whether the noted cells still match, since they may have been edited after the note. Checking
// the copy's end is enough, as the source ends before it.
bool RowStore::is_copy(const std::vector<Cell>& cells, const Copy& copy) {
  if (copy.first_copy + copy.count > cells.size()) return false;
  const Cell& first = cells[copy.first_source];
  const int shift = cells[copy.first_copy].col - first.col;
  if (shift <= 0) return false;
  for (std::size_t k = 0; k < copy.count; ++k) {
    const Cell& a = cells[copy.first_source + k];
    const Cell& b = cells[copy.first_copy + k];
    if (b.col != a.col + shift || b.kind != a.kind || b.date_kind != a.date_kind ||
        b.style != a.style) {
      return false;
    }
    // A Run's value moves along with its column: 7 in column 3 must be 10 when copied to column 6.
    // Other kinds must hold identical bits.
    const std::int64_t offset = a.kind == Cell::Kind::Run ? shift : 0;
    if (b.u != static_cast<std::uint64_t>(a.i + offset)) return false;
  }
  return true;
}

void RowStore::pack(std::size_t index, const std::vector<Cell>& cells) {
  Packed& row = rows_[index];
  drop(row);
  if (shown_.size() < rows_.size()) shown_.resize(rows_.size());
  // Cleared before the early return, so a row emptied by an edit does not keep its old columns.
  shown_[index] = 0;
  if (cells.empty()) return;
  // Sized for the worst case up front, so the loop below writes without bounds checks.
  if (scratch_.size() < cells.size() * max_packed_cell) {
    scratch_.resize(cells.size() * max_packed_cell);
  }
  std::uint8_t* const start = scratch_.data();
  std::uint8_t* p = start;
  std::size_t weight = 0, shared = 0;
  bool has_serial = false;
  std::uint32_t first_shown = 0, last_shown = 0;
  for (const Cell& c : cells) {
    if (c.shown()) {
      if (first_shown == 0) first_shown = c.col;
      last_shown = c.col;
    }
    weight += weight_of(c);
    shared += c.kind == Cell::Kind::Shared ? 1 : 0;
  }
  // Copies noted while the row was open, each checked against the cells as
  // they are now, in column order; a copy's source holds no copy itself.
  std::sort(copies_.begin(), copies_.end(),
            [](const Copy& a, const Copy& b) { return a.first_copy < b.first_copy; });
  offsets_.resize(cells.size() + 1);
  copied_.assign(cells.size(), 0);
  std::size_t next_copy = 0;
  for (std::size_t j = 0; j < cells.size(); ++j) {
    // Set before the copy is tried: a source that ends right at j needs this offset as its end.
    offsets_[j] = static_cast<std::uint32_t>(p - start);
    while (next_copy < copies_.size() && copies_[next_copy].first_copy < j) ++next_copy;
    if (next_copy < copies_.size() && copies_[next_copy].first_copy == j) {
      // Consumed whether or not it is used; a refused copy falls through, and its cells are packed
      // one by one.
      const Copy& copy = copies_[next_copy++];
      const auto source = copied_.begin() + static_cast<std::ptrdiff_t>(copy.first_source);
      if (std::find(source, source + static_cast<std::ptrdiff_t>(copy.count), 1) ==
              source + static_cast<std::ptrdiff_t>(copy.count) &&
          is_copy(cells, copy)) {
        const std::uint32_t from = offsets_[copy.first_source];
        const std::uint32_t bytes = offsets_[copy.first_source + copy.count] - from;
        std::uint8_t token[1 + 3 * max_varint_bytes];
        std::uint8_t* t = token;
        *t++ = 0;  // column 0: a copy
        t = put_varint(t, cells[j].col - cells[copy.first_source].col);
        t = put_varint(t, from);
        t = put_varint(t, bytes);
        const auto size = static_cast<std::size_t>(t - token);
        // The token replaces the cells only when shorter: three cells of 5 bytes at offset 0,
        // shifted by 3, take 4 bytes instead of 15.
        if (size < bytes) {
          std::memcpy(p, token, size);
          p += size;
          std::fill_n(copied_.begin() + static_cast<std::ptrdiff_t>(j), copy.count, 1);
          // The loop's own increment then lands on the first cell after the copy.
          j += copy.count - 1;
          continue;
        }
      }
    }
    const Cell& c = cells[j];
    p = put_varint(p, c.col);
    // Reserved now and possibly rewritten below, once it is known whether the value is a short
    // decimal.
    std::uint8_t* const kinds = p++;
    *kinds = static_cast<std::uint8_t>(static_cast<unsigned>(c.kind) |
                                       static_cast<unsigned>(c.date_kind) << 4);
    std::int64_t m = 0;
    unsigned k = 0;
    switch (c.kind) {
      case Cell::Kind::Serial:
        // The style takes four fixed bytes here, not a varint as in the other kinds; a reader has
        // to follow the kind.
        std::memcpy(p, &c.style, 4);
        p += 4;
        if (as_decimal(c.d, m, k)) {
          *kinds = static_cast<std::uint8_t>((*kinds & 0xF0u) | packed::serial_decimal);
          // The date kind occupies the upper half of the kinds byte, so k goes into the low four
          // bits of the value. With |m| below 2^53 the shifted number still fits in 64 bits.
          p = put_varint(p, packed::zigzag(m) << 4 | k);
        } else {
          std::memcpy(p, &c.d, 8);
          p += 8;
        }
        has_serial = true;
        break;
      case Cell::Kind::Number:
        p = put_varint(p, c.style);
        // Without a date kind the upper half is free for k: 1234.56 is stored as m = 123456 with k
        // = 2. Negative zero and NaN are no decimals and keep their 8 raw bytes.
        if (c.date_kind == ValueKind::None && as_decimal(c.d, m, k)) {
          *kinds = static_cast<std::uint8_t>(packed::number_decimal | k << 4);
          p = put_varint(p, packed::zigzag(m));
        } else {
          std::memcpy(p, &c.d, 8);
          p += 8;
        }
        break;
      default:
        p = put_varint(p, c.style);
        p = put_varint(p, packed::zigzag(c.i));
        break;
    }
  }
  const auto size = static_cast<std::size_t>(p - start);
  place(row, size);
  std::memcpy(row.bytes, start, size);
  row.size = static_cast<std::uint32_t>(size);
  row.weight = static_cast<std::uint32_t>(weight);
  row.shared = static_cast<std::uint32_t>(shared);
  row.has_serial = has_serial ? 1 : 0;
  // First column in the low 16 bits, last in the high: columns 2 to 5 give 327682, which
  // shown_columns() splits again.
  shown_[index] = first_shown | last_shown << 16;
}

}  // namespace tabvane::xlsx::write_detail
