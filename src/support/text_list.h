// Append-only lists of texts read back by index, with little room per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tabvane {

// Texts kept in the order added, each read back by its index: short texts
// packed into blocks of 64 KiB, a longer one in a block of its own, and for
// each text 8 bytes saying where it lies, in chunks that never move: many
// short texts cost little beside their bytes, and growing never copies.
class TextList {
 public:
  void add(std::string_view text);
  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t index) const {
    const Item item = chunks_[index >> chunk_bits][index & (chunk_items - 1)];
    if ((item.place & own_block) != 0) {
      const Block& block = blocks_[item.block];
      return {block.bytes.get(), block.size};
    }
    const std::uint32_t size = item.place & size_mask;
    if (size == 0) return {};
    return {blocks_[item.block].bytes.get() + (item.place >> size_bits), size};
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
  static constexpr unsigned chunk_bits = 14;
  static constexpr std::size_t chunk_items = std::size_t{1} << chunk_bits;
  struct Item {
    std::uint32_t block;
    // own_block, or the offset in the block << size_bits | the size
    std::uint32_t place;
  };
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t block_used_ = block_size;  // bytes used in the last block of short texts
  std::size_t short_block_ = 0;          // which block that is
  std::vector<std::unique_ptr<Item[]>> chunks_;
  std::size_t count_ = 0;
};

}  // namespace tabvane
