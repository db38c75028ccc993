// Large blocks of memory for long-lived stores that fill from the start,
// and zeroed slot tables that may be large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tabvane {

// The size of one large block: one huge page on x86-64 and ARM64 Linux.
inline constexpr std::size_t large_page_bytes = std::size_t{1} << 21;

// A block of large_page_bytes. On Linux it is aligned to its size and asked
// to be backed by a huge page (transparent huge pages, where the system
// offers them on request), so that filling it costs one page fault instead of
// one per 4 KiB page; it takes no more address space than its size. Throws
// std::bad_alloc.
void* allocate_large_block();
// Frees a block of allocate_large_block (null does nothing). The last
// blocks freed (up to 64 MiB) are kept for the next ones asked for, on any
// thread: their bytes are then what was left in them. With `keep` false, the
// block goes back to the system at once.
void free_large_block(void* block, bool keep = true) noexcept;

// Frees a large block when its owner goes.
struct FreeLargeBlock {
  void operator()(void* block) const noexcept { free_large_block(block); }
};
using LargeBlock = std::unique_ptr<void, FreeLargeBlock>;

// A table of zeroed 64-bit slots. One of 2 MiB or more is a mapping of its
// own, aligned and asked for huge pages where the system offers them: fresh
// from the system it is zeroed already, its pages cost nothing until
// written, and probes across it miss the address cache less. A smaller one
// comes from calloc.
class ZeroedSlots {
 public:
  ZeroedSlots() = default;
  explicit ZeroedSlots(std::size_t count);  // throws std::bad_alloc
  ZeroedSlots(ZeroedSlots&& other) noexcept;
  ZeroedSlots& operator=(ZeroedSlots&& other) noexcept;
  ZeroedSlots(const ZeroedSlots&) = delete;
  ZeroedSlots& operator=(const ZeroedSlots&) = delete;
  ~ZeroedSlots();
  std::uint64_t& operator[](std::size_t k) { return slots_[k]; }
  std::uint64_t operator[](std::size_t k) const { return slots_[k]; }
  std::size_t size() const { return count_; }
  const std::uint64_t* data() const { return slots_; }

 private:
  bool mapped() const;
  std::uint64_t* slots_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace tabvane
