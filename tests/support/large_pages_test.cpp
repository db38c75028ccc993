// Large blocks: each block held is its own, whether newly made or handed
// back by an earlier holder, on any number of threads at once. Zeroed slot
// tables: zero, whatever their size.
#include "support/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace tabvane {
namespace {

// Fills a block with `mark` at both ends and in the middle.
void mark_block(void* block, std::uint8_t mark) {
  auto* const bytes = static_cast<std::uint8_t*>(block);
  for (const std::size_t at : {std::size_t{0}, large_page_bytes / 2, large_page_bytes - 1}) {
    bytes[at] = mark;
  }
}

bool has_mark(const void* block, std::uint8_t mark) {
  const auto* const bytes = static_cast<const std::uint8_t*>(block);
  return bytes[0] == mark && bytes[large_page_bytes / 2] == mark &&
         bytes[large_page_bytes - 1] == mark;
}

// Threads take and give back blocks, more than the blocks kept for reuse,
// each marking what it holds: a block handed to two holders at once would
// show the other's mark.
TEST(LargeBlocks, HeldBlocksAreDistinctAcrossThreads) {
  constexpr int threads = 4;
  constexpr int rounds = 10;
  std::vector<std::thread> workers;
  std::vector<int> clashes(threads, 0);
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, &clashes] {
      const auto mark = static_cast<std::uint8_t>(t + 1);
      for (int round = 0; round < rounds; ++round) {
        std::vector<LargeBlock> held;
        for (int k = 0; k < 12; ++k) {
          held.emplace_back(allocate_large_block());
          mark_block(held.back().get(), mark);
        }
        std::this_thread::yield();
        for (const LargeBlock& block : held) {
          if (!has_mark(block.get(), mark)) ++clashes[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(clashes[static_cast<std::size_t>(t)], 0) << t;
}

// A block given back is whole and writable for its next holder.
TEST(LargeBlocks, AGivenBackBlockServesTheNextHolder) {
  void* first = allocate_large_block();
  std::memset(first, 0x5A, large_page_bytes);
  free_large_block(first);
  void* again = allocate_large_block();
  std::memset(again, 0xA5, large_page_bytes);
  EXPECT_TRUE(has_mark(again, 0xA5));
  free_large_block(again);
  free_large_block(nullptr);
}

// Zeroed slot tables on either side of the size that is mapped on its own
// (and the empty one): every slot reads zero, takes what is written, and a
// table moved keeps its slots; what a table left behind is not seen in the
// next one of its size, made after it went.
TEST(ZeroedSlots, EverySlotIsZeroAndKeepsWhatIsWritten) {
  const std::size_t mapped_from = large_page_bytes / sizeof(std::uint64_t);
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000},
                                  mapped_from - 1, mapped_from, 3 * mapped_from + 5}) {
    for (int round = 0; round < 2; ++round) {
      ZeroedSlots slots(count);
      ASSERT_EQ(slots.size(), count);
      std::size_t nonzero = 0;
      for (std::size_t k = 0; k < count; ++k) nonzero += slots[k] != 0 ? 1 : 0;
      EXPECT_EQ(nonzero, 0u) << count << " slots, round " << round;
      for (std::size_t k = 0; k < count; ++k) slots[k] = ~std::uint64_t{0} - k;
      ZeroedSlots moved(std::move(slots));
      EXPECT_EQ(slots.size(), 0u);
      ZeroedSlots kept;
      kept = std::move(moved);
      ASSERT_EQ(kept.size(), count);
      std::size_t wrong = 0;
      for (std::size_t k = 0; k < count; ++k) wrong += kept[k] != ~std::uint64_t{0} - k ? 1 : 0;
      EXPECT_EQ(wrong, 0u) << count << " slots";
    }
  }
}

}  // namespace
}  // namespace tabvane
