// Large blocks of memory for long-lived stores that fill from the start.
#include "support/large_pages.h"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tabvane {

#ifdef __linux__

void* allocate_large_block() {
  // Twice the size, then the parts before and after the aligned block go back.
  const std::size_t span = 2 * large_page_bytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* const begin = static_cast<char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(begin);
  const std::size_t head = (large_page_bytes - address % large_page_bytes) % large_page_bytes;
  char* const block = begin + head;
  if (head > 0) munmap(begin, head);
  munmap(block + large_page_bytes, span - head - large_page_bytes);
  // Only a hint: where huge pages are off or none is free, the block takes
  // ordinary pages.
  madvise(block, large_page_bytes, MADV_HUGEPAGE);
  return block;
}

void free_large_block(void* block) noexcept {
  if (block != nullptr) munmap(block, large_page_bytes);
}

#else

void* allocate_large_block() { return ::operator new(large_page_bytes); }

void free_large_block(void* block) noexcept { ::operator delete(block); }

#endif

}  // namespace tabvane
