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
    // Keys of a third of a block less a byte: three fill a block but for
    // three bytes; key 7 is longer than a block, key 12 empty.
    std::vector<std::size_t> sizes(20, block / 3 - 1);
    sizes[7] = block + 1;
    sizes[12] = 0;
    KeyList keys;
    for (std::size_t k = 0; k < sizes.size(); ++k) keys.push_back(key_text(k, sizes[k]));
    // Blocks: {0,1,2} {3,4,5} {6} {7} {8,9,10} {11,13,14} {15,16,17} {18,19}
    // (key 12 is empty and takes no room).
    const std::vector<std::size_t> last_key_of_block = {2, 5, 6, 7, 10, 14, 17, 19};
    ASSERT_EQ(keys.blocks_held(), last_key_of_block.size());
    for (std::size_t k = 0; k <= sizes.size(); ++k) {
      keys.release_before(k, keep);
      std::size_t passed = 0;
      for (const std::size_t last : last_key_of_block) passed += last < k ? 1 : 0;
      EXPECT_EQ(keys.blocks_held(), last_key_of_block.size() - passed) << "before key " << k;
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
