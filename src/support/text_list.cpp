// Append-only lists of texts read back by index.
#include "support/text_list.h"

#include <cstring>

namespace tabvane {

void* TextList::new_block() {
  if (small_made_ < small_blocks) {
    ++small_made_;
    own_.push_back(std::make_unique_for_overwrite<char[]>(block_size));
    return own_.back().get();
  }
  // carved_ starts at per_large, so the first call after the small blocks run out allocates a
  // large one.
  if (carved_ == per_large) {
    large_.emplace_back(allocate_large_block());
    carved_ = 0;
  }
  return static_cast<char*>(large_.back().get()) + block_size * carved_++;
}

void TextList::add(std::string_view text) {
  Item item{0, 0};
  if (text.size() > short_text) {
    // Taken before the push_back below, so it is the index of the new entry.
    item.block = static_cast<std::uint32_t>(blocks_.size());
    item.place = own_block;
    own_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(own_.back().get(), text.data(), text.size());
    blocks_.push_back({own_.back().get(), text.size()});
  } else if (!text.empty()) {
    // block_used_ starts at block_size, so the first short text opens a block. A text that does
    // not fit leaves the old block's tail unused.
    if (block_used_ + text.size() > block_size) {
      // Long texts add entries to blocks_ too, so the last entry need not be the block being
      // filled.
      short_block_ = blocks_.size();
      blocks_.push_back({static_cast<char*>(new_block()), block_size});
      block_used_ = 0;
    }
    item.block = static_cast<std::uint32_t>(short_block_);
    // Offset 100 and size 5 give 100 << 15 | 5 = 3276805. Offsets stay below 65536, so the
    // own_block bit stays clear.
    item.place = static_cast<std::uint32_t>(block_used_ << size_bits | text.size());
    std::memcpy(blocks_[short_block_].bytes + block_used_, text.data(), text.size());
    block_used_ += text.size();
  }
  if ((count_ & (chunk_items - 1)) == 0) chunks_.push_back(static_cast<Item*>(new_block()));
  chunks_.back()[count_ & (chunk_items - 1)] = item;
  ++count_;
}

}  // namespace tabvane
