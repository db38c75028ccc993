// Tests of the key list's blocks: where keys go, and freeing them as rows pass.
#include "engine/key_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/large_pages.h"

namespace tabvane {
namespace {

constexpr std::size_t block = large_page_bytes;

// A key of `size` bytes that tells key `k` from its neighbours at every byte.
std::string key_text(std::size_t k, std::size_t size) {
  std::string text(size, static_cast<char>('a' + k % 26));
  if (size > 0) text.back() = static_cast<char>('A' + k % 26);
  return text;
}

struct Shape {
  const char* name;
  std::vector<std::size_t> sizes;
  // blocks_held() after each key is added.
  std::vector<std::size_t> blocks;
};

TEST(KeyList, KeysFillBlocksAndNeverStraddleThem) {
  const std::vector<Shape> shapes = {
      {"empty keys take no block", {0, 0, 0}, {0, 0, 0}},
      // The first blocks are small, each twice the one before: 64 KiB, 128 KiB.
      {"short keys fill small blocks first",
       {32 << 10, 32 << 10, 32 << 10, 32 << 10, 32 << 10, 32 << 10, 32 << 10},
       {1, 1, 2, 2, 2, 2, 3}},
      {"four quarters fill a block",
       {block / 4, block / 4, block / 4, block / 4, 1},
       {1, 1, 1, 1, 2}},
      {"a key that does not fit starts a block",
       {block / 2, block / 2 + 1, block / 2 - 1, 1},
       {1, 2, 2, 3}},
      {"a key of a whole block", {1, block, 0, 1}, {1, 2, 2, 3}},
      {"a key longer than a block has its own",
       {5, block + 7, 5, 2 * block + 1, 0, 3},
       {1, 2, 3, 4, 4, 5}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    KeyList keys;
    for (std::size_t k = 0; k < shape.sizes.size(); ++k) {
      keys.push_back(key_text(k, shape.sizes[k]), k % 3 == 1);
      EXPECT_EQ(keys.blocks_held(), shape.blocks[k]) << "after key " << k;
    }
    ASSERT_EQ(keys.size(), shape.sizes.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      EXPECT_TRUE(keys[k] == key_text(k, shape.sizes[k])) << "key " << k;
      EXPECT_EQ(keys.trimmed(k), k % 3 == 1) << "key " << k;
    }
    // Moving a list keeps its keys where they are.
    const std::string_view first = keys.empty() ? std::string_view{} : keys[0];
    const KeyList moved = std::move(keys);
    if (!moved.empty()) {
      EXPECT_EQ(moved[0].data(), first.data());
    }
  }
}

// Blocks go when every key in them has been passed, not before: the keys
// after the point keep their bytes while the freed blocks are taken up and
// overwritten by others.
TEST(KeyList, ReleasesEachBlockOnceItsKeysArePassed) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept for reuse" : "given back");
    // Short keys in the first blocks, then keys of a third of a large block
    // less a byte (three to a block), one longer than a block, empty ones.
    std::vector<std::size_t> sizes;
    for (std::size_t k = 0; k < 300; ++k) sizes.push_back(k % 5 == 0 ? 0 : 4000 + k);
    for (std::size_t k = 0; k < 20; ++k) sizes.push_back(block / 3 - 1);
    sizes[307] = block + 1;
    sizes[312] = 0;
    KeyList keys;
    // The last key of each block, as the pushes show them: a key that adds a
    // block starts it.
    std::vector<std::size_t> last_key_of_block;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const std::size_t held = keys.blocks_held();
      keys.push_back(key_text(k, sizes[k]));
      if (keys.blocks_held() > held) last_key_of_block.push_back(k);
      if (sizes[k] > 0) last_key_of_block.back() = k;
    }
    EXPECT_GT(last_key_of_block.size(), 10u);
    ASSERT_EQ(keys.blocks_held(), last_key_of_block.size());
    std::size_t before = keys.blocks_held();
    for (std::size_t k = 0; k <= sizes.size(); k += (k < 290 ? 7 : 1)) {
      keys.release_before(k, keep);
      std::size_t passed = 0;
      for (const std::size_t last : last_key_of_block) passed += last < k ? 1 : 0;
      const std::size_t held = keys.blocks_held();
      EXPECT_EQ(held, last_key_of_block.size() - passed) << "before key " << k;
      if (held == before) continue;
      before = held;
      // Whatever the freed blocks are used for now, the keys left are whole.
      std::vector<void*> taken;
      for (std::size_t b = 0; b < 4; ++b) {
        taken.push_back(allocate_large_block());
        std::memset(taken.back(), 0x55, block);
      }
      for (void* b : taken) free_large_block(b);
      for (std::size_t rest = k; rest < sizes.size(); ++rest) {
        ASSERT_TRUE(keys[rest] == key_text(rest, sizes[rest])) << "key " << rest << " at " << k;
      }
    }
    // Asking again for a point passed frees nothing more.
    keys.release_before(3, keep);
    EXPECT_EQ(keys.blocks_held(), 0u);
  }
}

}  // namespace
}  // namespace tabvane
