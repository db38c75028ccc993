// Packing and unpacking of the rows of a worksheet being written.
#include "xlsx/write/row_store.h"

namespace tabvane::xlsx::write_detail {
namespace {

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

const std::uint8_t* get_varint(const std::uint8_t* p, std::uint64_t& v) {
  v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) return p;
  }
}

// Small magnitudes of either sign in few bytes.
std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}
std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

static_assert(static_cast<unsigned>(Cell::Kind::Run) < 16);
static_assert(static_cast<unsigned>(ValueKind::Duration) < 16);

}  // namespace

std::vector<Cell>& RowStore::edit(std::size_t index) {
  if (index == open_index_) return open_;
  close_open();
  if (rows_.size() <= index) rows_.resize(index + 1);
  Packed& row = rows_[index];
  open_.clear();
  visit(index, [&](const Cell& c) { open_.push_back(c); });
  row = Packed{};
  open_index_ = index;
  return open_;
}

std::size_t RowStore::weight(std::size_t index) const {
  if (index == open_index_) {
    std::size_t n = 0;
    for (const Cell& c : open_) n += weight_of(c);
    return n;
  }
  return index < rows_.size() ? rows_[index].weight : 0;
}

void RowStore::close_open() {
  if (open_index_ == none) return;
  const std::size_t index = open_index_;
  open_index_ = none;
  pack(index, open_);
}

void RowStore::pack(std::size_t index, const std::vector<Cell>& cells) {
  Packed& row = rows_[index];
  row = Packed{};
  if (cells.empty()) return;
  scratch_.clear();
  std::size_t weight = 0;
  for (const Cell& c : cells) {
    put_varint(scratch_, c.col);
    scratch_.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(c.kind) |
                                                 static_cast<unsigned>(c.date_kind) << 4));
    put_varint(scratch_, c.style);
    if (c.holds_double()) {
      std::uint8_t bytes[8];
      std::memcpy(bytes, &c.d, 8);
      scratch_.insert(scratch_.end(), bytes, bytes + 8);
    } else {
      put_varint(scratch_, zigzag(c.i));
    }
    weight += weight_of(c);
    if (c.kind == Cell::Kind::Serial) row.has_serial = 1;
  }
  row.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(scratch_.size());
  std::memcpy(row.bytes.get(), scratch_.data(), scratch_.size());
  row.size = static_cast<std::uint32_t>(scratch_.size());
  row.weight = static_cast<std::uint32_t>(weight);
}

const std::uint8_t* RowStore::unpack(const std::uint8_t* p, Cell& c) {
  std::uint64_t v = 0;
  p = get_varint(p, v);
  c.col = static_cast<std::uint16_t>(v);
  const std::uint8_t kinds = *p++;
  c.kind = static_cast<Cell::Kind>(kinds & 0x0F);
  c.date_kind = static_cast<ValueKind>(kinds >> 4);
  p = get_varint(p, v);
  c.style = static_cast<std::uint32_t>(v);
  if (c.holds_double()) {
    std::memcpy(&c.d, p, 8);
    return p + 8;
  }
  p = get_varint(p, v);
  c.i = unzigzag(v);
  return p;
}

}  // namespace tabvane::xlsx::write_detail
