// Large blocks of memory for long-lived stores that fill from the start.
#pragma once

#include <cstddef>

namespace tabvane::xlsx::read_detail {

// The size of one large block: one huge page on x86-64 and ARM64 Linux.
inline constexpr std::size_t large_page_bytes = std::size_t{1} << 21;

// A block of large_page_bytes. On Linux it is aligned to its size and asked
// to be backed by a huge page (transparent huge pages, where the system
// offers them on request), so that filling it costs one page fault instead of
// one per 4 KiB page; it takes no more address space than its size. Throws
// std::bad_alloc.
void* allocate_large_block();
// Frees a block of allocate_large_block (null does nothing).
void free_large_block(void* block) noexcept;

}  // namespace tabvane::xlsx::read_detail
