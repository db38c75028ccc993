// Append-only lists of texts read back by index, with little room per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "support/large_pages.h"

namespace tabvane {

// Texts kept in the order added, each read back by its index: short texts
// packed into blocks of 64 KiB, a longer one in a block of its own, and for
// each text 8 bytes saying where it lies, in chunks of 64 KiB that never
// move: many short texts cost little beside their bytes, and growing never
// copies. The first 64 KiB blocks and chunks (1 MiB) are allocated one by
// one; the others are carved out of large blocks (see large_pages.h), so that
// a long list costs one page fault per 2 MiB, and a short one holds no more
// memory than its blocks.
class TextList {
 public:
  void add(std::string_view text);
  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t index) const {
    const Item item = chunks_[index >> chunk_bits][index & (chunk_items - 1)];
    if ((item.place & own_block) != 0) {
      const Block& block = blocks_[item.block];
      return {block.bytes, block.size};
    }
    const std::uint32_t size = item.place & size_mask;
    if (size == 0) return {};
    return {blocks_[item.block].bytes + (item.place >> size_bits), size};
  }

 private:
  static constexpr unsigned block_bits = 16;
  static constexpr std::size_t block_size = std::size_t{1} << block_bits;
  // Texts up to this long share blocks; their size fits in size_bits.
  static constexpr std::size_t short_text = block_size / 4;
  static constexpr unsigned size_bits = 15;
  static constexpr std::uint32_t size_mask = (std::uint32_t{1} << size_bits) - 1;
  static constexpr std::uint32_t own_block = std::uint32_t{1} << 31;
  static_assert(short_text <= size_mask && block_bits + size_bits < 32);
  struct Item {
    std::uint32_t block;
    // own_block, or the offset in the block << size_bits | the size
    std::uint32_t place;
  };
  // A chunk of items takes one block's bytes.
  static constexpr unsigned chunk_bits = block_bits - 3;
  static constexpr std::size_t chunk_items = std::size_t{1} << chunk_bits;
  static_assert(sizeof(Item) << chunk_bits == block_size);
  // The blocks allocated one by one, then how many one large block holds.
  static constexpr std::size_t small_blocks = 16;
  static constexpr std::size_t per_large = large_page_bytes / block_size;
  static_assert(large_page_bytes % block_size == 0);

  struct Block {
    char* bytes;
    std::size_t size;
  };
  // A new block of block_size bytes for texts or items.
  void* new_block();

  std::vector<Block> blocks_;            // short texts' blocks and long texts
  std::size_t block_used_ = block_size;  // bytes used in the last block of short texts
  std::size_t short_block_ = 0;          // which block that is
  std::vector<Item*> chunks_;            // each of chunk_items
  std::size_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> own_;  // the small blocks and the long texts
  std::vector<LargeBlock> large_;             // the large blocks the other blocks lie in
  std::size_t small_made_ = 0;                // blocks allocated one by one
  std::size_t carved_ = per_large;            // blocks carved out of the last large block
};

}  // namespace tabvane
