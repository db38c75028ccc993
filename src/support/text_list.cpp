// Append-only lists of texts read back by index.
#include "support/text_list.h"

#include <cstring>

namespace tabvane {

void TextList::add(std::string_view text) {
  Item item{0, 0};
  if (text.size() > short_text) {
    item.block = static_cast<std::uint32_t>(blocks_.size());
    item.place = own_block;
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(text.size()), text.size()});
    std::memcpy(blocks_.back().bytes.get(), text.data(), text.size());
  } else if (!text.empty()) {
    if (block_used_ + text.size() > block_size) {
      short_block_ = blocks_.size();
      blocks_.push_back({std::make_unique_for_overwrite<char[]>(block_size), block_size});
      block_used_ = 0;
    }
    item.block = static_cast<std::uint32_t>(short_block_);
    item.place = static_cast<std::uint32_t>(block_used_ << size_bits | text.size());
    std::memcpy(blocks_[short_block_].bytes.get() + block_used_, text.data(), text.size());
    block_used_ += text.size();
  }
  if ((count_ & (chunk_items - 1)) == 0) {
    chunks_.push_back(std::make_unique_for_overwrite<Item[]>(chunk_items));
  }
  chunks_.back()[count_ & (chunk_items - 1)] = item;
  ++count_;
}

}  // namespace tabvane
