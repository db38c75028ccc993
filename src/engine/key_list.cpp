// The row keys of one side of a pair, one after another in large blocks.
#include "engine/key_list.h"

#include <cstring>

#include "engine/keys.h"
#include "support/text_hash.h"

namespace tabvane {

void KeyList::push_back(std::string_view key, bool trimmed) {
  std::string_view kept;
  if (!key.empty()) {
    // A key that does not fit leaves the rest of the last block unused. An empty key takes no
    // bytes and opens no block.
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < key.size()) {
      Block block;
      // Released blocks keep their slots and still count here, so the sizes go on from 64 KiB to 1
      // MiB and do not start again; from the sixth block on, small is 0.
      const std::size_t small =
          blocks_.size() < small_blocks ? first_block_bytes << blocks_.size() : 0;
      if (key.size() <= small) {
        block.own = std::make_unique_for_overwrite<char[]>(small);
        block.bytes = block.own.get();
        block.capacity = small;
      } else if (key.size() <= large_page_bytes) {
        block.large.reset(allocate_large_block());
        block.bytes = static_cast<char*>(block.large.get());
        block.capacity = large_page_bytes;
      } else {
        block.own = std::make_unique_for_overwrite<char[]>(key.size());
        block.bytes = block.own.get();
        block.capacity = key.size();
      }
      blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    char* const at = block.bytes + block.used;
    std::memcpy(at, key.data(), key.size());
    block.used += key.size();
    // The key is appended to keys_ only further down, so its index is still keys_.size() here.
    block.end_key = keys_.size() + 1;
    kept = std::string_view(at, key.size());
  }
  keys_.push_back(kept);
  trimmed_.push_back(trimmed ? 1 : 0);
  // The bytes just copied are still in the cache.
  hashes_.push_back(text_hash(kept));
  if (!key.empty() && right_trim(key).size() != key.size()) trailing_space_ = true;
}

void KeyList::release_before(std::size_t k, bool keep) {
  // end_key rises from block to block, so the first block still needed ends the search, and
  // released_ lets the next call resume there.
  while (released_ < blocks_.size() && blocks_[released_].end_key <= k) {
    free_large_block(blocks_[released_].large.release(), keep);
    // The reset frees a heap block and sets the capacity to 0, so a later push_back opens a new
    // block.
    blocks_[released_] = Block{};
    ++released_;
  }
}

}  // namespace tabvane
