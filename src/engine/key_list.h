// The row keys of one side of a pair, one after another in large blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "support/large_pages.h"

namespace tabvane {

// A list of keys, one per row (key k is row k + 1's), each with a mark of
// whether the right trim took characters of a value from it (see
// trimmed_key_list) and its text_hash, taken as it is added (on the thread
// that builds the list, over bytes just written), for the index of the
// alignment. The keys' bytes lie one after another in blocks, a key
// never split between two: a list costs its bytes and a view per key, with
// no allocation per key. The first blocks come from the heap, each twice the
// size of the one before (a short list holds little more than its bytes);
// the others are large blocks (see large_pages.h). A key longer than a large
// block gets a block of its own from the heap. Moving a list keeps the views
// valid.
class KeyList {
 public:
  KeyList() = default;
  KeyList(KeyList&&) noexcept = default;
  KeyList& operator=(KeyList&&) noexcept = default;
  KeyList(const KeyList&) = delete;
  KeyList& operator=(const KeyList&) = delete;
  ~KeyList() = default;

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  // Key k; its view holds until the block it lies in is released.
  std::string_view operator[](std::size_t k) const { return keys_[k]; }
  // Every key, in order.
  std::span<const std::string_view> keys() const { return keys_; }
  // Whether the right trim took characters of a value from key k.
  bool trimmed(std::size_t k) const { return trimmed_[k] != 0; }
  // text_hash of every key, in order, until release_hashes.
  std::span<const std::uint64_t> hashes() const { return hashes_; }
  // Whether some key ends in white space (the right trim would shorten it).
  bool trailing_space() const { return trailing_space_; }

  // Makes room for the views, marks and hashes of `n` keys.
  void reserve(std::size_t n) {
    keys_.reserve(n);
    trimmed_.reserve(n);
    hashes_.reserve(n);
  }
  // Appends a key (its bytes are copied into the blocks) with its trim mark.
  void push_back(std::string_view key, bool trimmed = false);
  // Frees the hashes (hashes() is empty after it), once they have been read.
  void release_hashes() { std::vector<std::uint64_t>().swap(hashes_); }
  // Frees the blocks that hold no key at or after key k: the keys before k
  // may be gone (their views dangle), the others stay. Cheap when called
  // with growing k, once per key. Large blocks are kept for the next ones
  // asked for, or with `keep` false given back to the system.
  void release_before(std::size_t k, bool keep = true);
  // The blocks the list still holds.
  std::size_t blocks_held() const { return blocks_.size() - released_; }

 private:
  static constexpr std::size_t first_block_bytes = std::size_t{64} << 10;
  static constexpr std::size_t small_blocks = 5;  // 64 KiB .. 1 MiB
  struct Block {
    char* bytes = nullptr;  // in `large` or `own`
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t end_key = 0;  // one past the last key with bytes in it
    LargeBlock large;
    std::unique_ptr<char[]> own;
  };
  std::vector<std::string_view> keys_;
  std::vector<std::uint8_t> trimmed_;
  std::vector<std::uint64_t> hashes_;
  bool trailing_space_ = false;
  std::vector<Block> blocks_;
  std::size_t released_ = 0;  // blocks_[0 .. released_) are freed
};

}  // namespace tabvane
