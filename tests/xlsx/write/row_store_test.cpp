// The row store keeps one row open and the others packed: whatever order
// rows are written, packed and unpacked in, every cell must come back with
// the same column, kind, date kind, style and value bits.
#include "xlsx/write/row_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace tabvane::xlsx::write_detail {
namespace {

std::vector<Cell> cells_of(const RowStore& store, std::size_t index) {
  std::vector<Cell> cells;
  store.visit(index, [&](const Cell& c) { cells.push_back(c); });
  return cells;
}

bool same(const Cell& a, const Cell& b) {
  return a.col == b.col && a.kind == b.kind && a.date_kind == b.date_kind && a.style == b.style &&
         a.u == b.u;
}

// A cell whose value bits stress the packing: extremes of every field.
Cell random_cell(std::mt19937_64& random, std::uint16_t col) {
  static const std::int64_t integers[] = {0,
                                          1,
                                          -1,
                                          63,
                                          -64,
                                          64,
                                          1'048'576,
                                          std::numeric_limits<std::int64_t>::max(),
                                          std::numeric_limits<std::int64_t>::min()};
  static const double doubles[] = {0.0, -0.0, 1.5, -2.25e-300, 1e308, 45678.123456789};
  static const std::uint32_t styles[] = {0, 1, 127, 128, 65535, 0xFFFFFFFFu};
  Cell c;
  c.col = col;
  c.kind = static_cast<Cell::Kind>(random() % 9);
  c.style = styles[random() % std::size(styles)];
  if (c.kind == Cell::Kind::Serial) c.date_kind = ValueKind::Duration;
  if (c.holds_double()) {
    c.d = doubles[random() % std::size(doubles)];
  } else if (c.kind == Cell::Kind::Run) {
    c.i = col + static_cast<std::int64_t>(random() % 3);
  } else {
    c.i = integers[random() % std::size(integers)];
  }
  return c;
}

TEST(RowStore, CellsComeBackExactlyWhateverTheOrderOfWrites) {
  std::mt19937_64 random(11);
  RowStore store;
  std::map<std::size_t, std::vector<Cell>> model;
  for (int round = 0; round < 3000; ++round) {
    // Mostly the next rows in turn, as the detail sheets write; now and
    // then a jump back to a row written long before.
    const std::size_t index = round % 7 == 3 ? random() % 400 : static_cast<std::size_t>(round / 8);
    std::vector<Cell>& cells = store.edit(index);
    ASSERT_EQ(cells.size(), model[index].size()) << "row " << index;
    for (std::size_t k = 0; k < cells.size(); ++k) ASSERT_TRUE(same(cells[k], model[index][k]));
    // Append a cell right of the others (columns up to the format's 16,384).
    const std::uint16_t col = static_cast<std::uint16_t>(
        cells.empty() ? 1 + random() % 200
                      : std::min<std::int64_t>(
                            16384, (cells.back().kind == Cell::Kind::Run ? cells.back().i
                                                                         : cells.back().col) +
                                       1 + random() % 300));
    if (!cells.empty() && col <= cells.back().col) continue;
    cells.push_back(random_cell(random, col));
    if (cells.size() > 2 && random() % 5 == 0) cells.erase(cells.begin());
    model[index] = cells;
  }
  ASSERT_EQ(store.size(), model.rbegin()->first + 1);
  for (std::size_t index = 0; index < store.size(); ++index) {
    const std::vector<Cell> got = cells_of(store, index);
    const std::vector<Cell>& want = model[index];
    ASSERT_EQ(got.size(), want.size()) << "row " << index;
    std::size_t weight = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_TRUE(same(got[k], want[k])) << "row " << index << " cell " << k;
      weight += want[k].kind == Cell::Kind::Run ? want[k].i - want[k].col + 1 : 1;
    }
    EXPECT_EQ(store.weight(index), weight) << "row " << index;
  }
}

TEST(RowStore, SerialCellsAreUpdatedInRowAndColumnOrder) {
  RowStore store;
  auto put = [&](std::size_t row, std::uint16_t col, Cell::Kind kind, std::uint32_t style) {
    Cell c;
    c.col = col;
    c.kind = kind;
    c.style = style;
    if (kind == Cell::Kind::Serial) {
      c.date_kind = ValueKind::Date;
      c.d = 45000.0 + row;
    }
    store.edit(row).push_back(c);
  };
  put(0, 2, Cell::Kind::Serial, 5);
  put(0, 3, Cell::Kind::Integer, 5);
  put(2, 1, Cell::Kind::Serial, 200);
  put(2, 9, Cell::Kind::Serial, 7);
  put(5, 4, Cell::Kind::Serial, 9);  // stays the open row
  std::vector<std::pair<std::uint16_t, std::uint32_t>> seen;
  store.update_serial_styles([&](Cell& c) {
    seen.emplace_back(c.col, c.style);
    c.style += 1000;
  });
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> order = {
      {2, 5}, {1, 200}, {9, 7}, {4, 9}};
  EXPECT_EQ(seen, order);
  EXPECT_EQ(cells_of(store, 0)[0].style, 1005u);
  EXPECT_EQ(cells_of(store, 0)[1].style, 5u);  // not a Serial cell
  EXPECT_EQ(cells_of(store, 2)[0].style, 1200u);
  EXPECT_EQ(cells_of(store, 2)[1].style, 1007u);
  EXPECT_EQ(cells_of(store, 2)[1].d, 45002.0);
  EXPECT_EQ(cells_of(store, 5)[0].style, 1009u);
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
