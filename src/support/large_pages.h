// Large blocks of memory for long-lived stores that fill from the start.
#pragma once

#include <cstddef>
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

}  // namespace tabvane
