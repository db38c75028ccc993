// Tests of the key list's blocks: where keys go, and freeing them as rows pass.
#include "engine/key_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/large_pages.h"
#include "support/text_hash.h"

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

// Each key's hash is the text_hash of the text pushed, wherever its bytes
// landed: keys that start a block, fill one up to its last byte, take a block
// of their own, and empty keys. Comparing the hash of the caller's string
// (not of the stored view) catches a hash of the wrong bytes or length.
TEST(KeyList, HoldsTheHashOfEachKey) {
  std::vector<std::size_t> sizes = {0, 1, 7, 8, 16, 17, 31, 0, 33};
  for (std::size_t k = 0; k < 12; ++k) sizes.push_back(block / 5 + k);  // across block ends
  sizes.push_back(block - 3);
  sizes.push_back(block);
  sizes.push_back(block + 1);
  sizes.push_back(0);
  sizes.push_back(3 * block + 5);
  sizes.push_back(2);
  KeyList keys;
  keys.reserve(4);
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    texts.push_back(key_text(k, sizes[k]));
    keys.push_back(texts.back(), k % 2 == 0);
  }
  ASSERT_EQ(keys.hashes().size(), sizes.size());
  EXPECT_GT(keys.blocks_held(), 5u);
  std::vector<std::uint64_t> seen;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    EXPECT_EQ(keys.hashes()[k], text_hash(texts[k])) << "key " << k << " of " << sizes[k];
    seen.push_back(keys.hashes()[k]);
  }
  // Different texts, different hashes (the three empty keys hash alike).
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()) - seen.begin(),
            static_cast<std::ptrdiff_t>(sizes.size() - 2));
  EXPECT_FALSE(keys.trailing_space());
  // Moving keeps the hashes; releasing them leaves the keys.
  KeyList moved = std::move(keys);
  EXPECT_EQ(moved.hashes()[8], text_hash(texts[8]));
  moved.release_hashes();
  EXPECT_TRUE(moved.hashes().empty());
  EXPECT_TRUE(moved[8] == texts[8]);
}

// trailing_space tells whether any key ends in one of the white-space
// characters the right trim takes, ASCII or not.
TEST(KeyList, TellsWhetherAKeyEndsInWhiteSpace) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool trailing;
  };
  const std::vector<Case> cases = {
      {"no keys", {}, false},
      {"empty keys", {"", ""}, false},
      {"space inside only", {"a b", " x", "\u3000y"}, false},
      {"non-space multibyte end", {"\u3042", "\u00e9"}, false},
      {"a space at the end of the last", {"a", "b "}, true},
      {"a tab at the end of the first", {"a\t", "b"}, true},
      {"only white space", {"a", "   "}, true},
      {"an ideographic space", {"x\u3000", "y"}, true},
      {"a no-break space", {"x\u00a0"}, true},
      {"a malformed last byte", {"x\xe3\x80"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyList keys;
    for (const std::string& key : c.keys) keys.push_back(key);
    EXPECT_EQ(keys.trailing_space(), c.trailing);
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
