// Large blocks: each block held is its own, whether newly made or handed
// back by an earlier holder, on any number of threads at once.
#include "support/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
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

}  // namespace
}  // namespace tabvane
