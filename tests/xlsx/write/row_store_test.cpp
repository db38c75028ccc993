// The row store keeps one row open and the others packed: whatever order
// rows are written, packed and unpacked in, every cell must come back with
// the same column, kind, date kind, style and value bits.
#include "xlsx/write/row_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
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
  // Visited with the decimals, the same cells, each decimal naming its double.
  std::size_t k = 0;
  store.visit(index, [&](const Cell& c, const Decimal& decimal) {
    EXPECT_EQ(c.u, cells[k++].u);
    if (decimal.k >= 0) {
      EXPECT_TRUE(c.holds_double());
      EXPECT_EQ(
          std::bit_cast<std::uint64_t>(decimal_value(decimal.m, static_cast<unsigned>(decimal.k))),
          c.u);
    }
  });
  EXPECT_EQ(k, cells.size());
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
  static const double doubles[] = {0.0,     -0.0,    1.5,   -2.25e-300, 1e308, 45678.123456789,
                                   1234.56, 45000.0, -7.25, 0.1 + 0.2,  1e-9,  45123.375};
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

// Rows packed once share blocks; a row packed again, or wider than a block
// takes, has bytes of its own. Megabytes of rows, wide rows among them,
// some packed again after their neighbours, all come back as written, and
// Serial updates reach each.
TEST(RowStore, RowsComeBackFromSharedBlocksAndTheirOwnBytes) {
  std::mt19937_64 random(23);
  RowStore store;
  std::vector<std::vector<Cell>> model;
  auto fill = [&](std::size_t index, std::size_t count) {
    std::vector<Cell>& cells = store.edit(index);
    cells.clear();
    for (std::size_t k = 0; k < count; ++k) {
      cells.push_back(random_cell(random, static_cast<std::uint16_t>(k + 1)));
    }
    if (model.size() <= index) model.resize(index + 1);
    model[index] = cells;
  };
  for (std::size_t index = 0; index < 12'000; ++index) {
    // Most rows of 30 cells; every 997th of 3,000 cells (over a block's
    // quarter); every 10th a row written before, packed again. The rows
    // take some MiB: the first blocks and large ones after them.
    fill(index, index % 997 == 5 ? 3000 : 30);
    if (index % 10 == 9) fill(index - 1 - random() % 8, index % 20 == 9 ? 3000 : 5);
  }
  for (std::size_t index = 0; index < model.size(); ++index) {
    const std::vector<Cell> got = cells_of(store, index);
    ASSERT_EQ(got.size(), model[index].size()) << "row " << index;
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_TRUE(same(got[k], model[index][k])) << "row " << index << " cell " << k;
    }
  }
  std::size_t serials = 0;
  store.update_serial_styles([&](Cell& c) {
    c.style = 7;
    ++serials;
  });
  std::size_t want_serials = 0;
  for (std::size_t index = 0; index < model.size(); ++index) {
    for (Cell& c : model[index]) {
      if (c.kind != Cell::Kind::Serial) continue;
      c.style = 7;
      ++want_serials;
    }
    const std::vector<Cell> got = cells_of(store, index);
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_TRUE(same(got[k], model[index][k])) << "row " << index << " cell " << k;
    }
  }
  EXPECT_EQ(serials, want_serials);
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

// Cells noted as copies come back as the copies they are while they still
// are copies of their source; noted ranges that no longer copy anything
// (a cell changed, moved or added since), overlapping ranges and copies of
// copies are stored as they are.
TEST(RowStore, CopiesComeBackAsTheCellsTheyAre) {
  std::mt19937_64 random(23);
  RowStore store;
  std::vector<std::vector<Cell>> model;
  for (std::size_t row = 0; row < 3000; ++row) {
    std::vector<Cell>& cells = store.edit(row);
    std::uint16_t col = static_cast<std::uint16_t>(1 + random() % 5);
    const std::size_t n = 2 + random() % 12;
    for (std::size_t k = 0; k < n; ++k) {
      cells.push_back(random_cell(random, col));
      col = static_cast<std::uint16_t>(
          (cells.back().kind == Cell::Kind::Run ? cells.back().i : cells.back().col) + 1 +
          random() % 3);
    }
    // Two or three copies of stretches of the row so far, appended.
    for (int copies = 2 + static_cast<int>(random() % 2); copies > 0; --copies) {
      const std::size_t from = random() % cells.size();
      const std::size_t count = 1 + random() % (cells.size() - from);
      const std::int64_t shift =
          1 + (cells.back().kind == Cell::Kind::Run ? cells.back().i : cells.back().col) +
          static_cast<std::int64_t>(random() % 4) - cells[from].col;
      const std::size_t first_copy = cells.size();
      for (std::size_t k = from; k < from + count; ++k) {
        Cell c = cells[k];
        c.col = static_cast<std::uint16_t>(c.col + shift);
        if (c.kind == Cell::Kind::Run) c.i += shift;
        cells.push_back(c);
      }
      store.note_copy(from, first_copy, count);
      // Now and then a copy that stops being one: a value, a style or a
      // source changed, or a cell put before it.
      switch (random() % 8) {
        case 0:
          cells[first_copy + random() % count].style ^= 1;
          break;
        case 1:
          cells[from + random() % count].u ^= 4;
          break;
        case 2:
          store.note_copy(from, first_copy - 1, count);  // a range one cell off
          break;
        default:
          break;
      }
    }
    model.push_back(cells);
  }
  store.edit(model.size());
  std::size_t serials = 0;
  for (std::size_t row = 0; row < model.size(); ++row) {
    const std::vector<Cell> got = cells_of(store, row);
    ASSERT_EQ(got.size(), model[row].size()) << "row " << row;
    std::size_t weight = 0;
    for (std::size_t k = 0; k < got.size(); ++k) {
      ASSERT_TRUE(same(got[k], model[row][k])) << "row " << row << " cell " << k;
      weight += got[k].kind == Cell::Kind::Run ? got[k].i - got[k].col + 1 : 1;
      serials += got[k].kind == Cell::Kind::Serial ? 1 : 0;
    }
    EXPECT_EQ(store.weight(row), weight);
  }
  // Serial styles changed through the sources reach their copies: each
  // cell's style becomes a function of its old style, as the writer's are.
  std::size_t called = 0;
  store.update_serial_styles([&](Cell& c) {
    ++called;
    c.style = c.style * 3 + 1;
  });
  EXPECT_LE(called, serials);
  for (std::size_t row = 0; row < model.size(); ++row) {
    const std::vector<Cell> got = cells_of(store, row);
    for (std::size_t k = 0; k < got.size(); ++k) {
      Cell want = model[row][k];
      if (want.kind == Cell::Kind::Serial) want.style = want.style * 3 + 1;
      ASSERT_TRUE(same(got[k], want)) << "row " << row << " cell " << k;
    }
  }
  // Reopened, a row holds its cells, copies made whole.
  EXPECT_EQ(store.edit(7).size(), model[7].size());
}

// Doubles are packed shorter when they are short decimals: whatever the
// value, a Number and a Serial cell must read back with the same bits.
TEST(RowStore, DoublesComeBackBitForBit) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.1,
                                0.3,
                                0.1 + 0.2,
                                1234.56,
                                -1234.56,
                                45000.0,
                                45123.375,
                                45123.38680555556,
                                1e-9,
                                1.5e-10,
                                123456789.123456789,
                                9007199254740991.0,
                                9007199254740992.0,
                                9007199254740993.0,
                                -9007199254740992.0,
                                4503599627370495.5,
                                1e15 + 0.3,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(5);
  for (int k = 0; k < 20000; ++k) {
    // Short decimals of every scale, their neighbours one bit away, and any bits.
    const double decimal =
        static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000'001) - 1'000'000'000) /
        std::pow(10.0, static_cast<int>(random() % 12));
    values.push_back(decimal);
    values.push_back(std::nextafter(decimal, 1e300));
    const std::uint64_t bits = random();
    double any = 0.0;
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
  }
  RowStore store;
  for (std::size_t row = 0; row < values.size(); ++row) {
    std::vector<Cell>& cells = store.edit(row);
    Cell number;
    number.col = 3;
    number.kind = Cell::Kind::Number;
    number.style = 7;
    number.d = values[row];
    Cell serial;
    serial.col = 200;
    serial.kind = Cell::Kind::Serial;
    serial.date_kind = ValueKind::DateTime;
    serial.style = 0xFFFFFFFFu;
    serial.d = values[row];
    cells = {number, serial};
  }
  store.edit(values.size());  // packs the last row too
  for (std::size_t row = 0; row < values.size(); ++row) {
    const std::vector<Cell> got = cells_of(store, row);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].u, std::bit_cast<std::uint64_t>(values[row])) << values[row];
    EXPECT_EQ(got[0].kind, Cell::Kind::Number);
    EXPECT_EQ(got[0].date_kind, ValueKind::None);
    EXPECT_EQ(got[0].style, 7u);
    EXPECT_EQ(got[1].u, std::bit_cast<std::uint64_t>(values[row])) << values[row];
    EXPECT_EQ(got[1].kind, Cell::Kind::Serial);
    EXPECT_EQ(got[1].date_kind, ValueKind::DateTime);
    EXPECT_EQ(got[1].style, 0xFFFFFFFFu);
  }
  // The style of a Serial cell packed as a decimal is changed in place too.
  store.update_serial_styles([](Cell& c) { c.style = 12; });
  EXPECT_EQ(cells_of(store, 5)[1].style, 12u);
  EXPECT_EQ(cells_of(store, 5)[1].d, 1234.56);
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
