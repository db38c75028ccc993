// Large blocks of memory for long-lived stores that fill from the start,
// and zeroed slot tables that may be large.
#include "support/large_pages.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace tabvane {

namespace {

#ifdef __linux__

// `bytes` of fresh zeroed memory aligned to a huge page and asked to be
// backed by huge pages: mapped with a huge page's worth to spare, then the
// parts before and after the aligned span go back.
void* map_aligned(std::size_t bytes) {
  const std::size_t span = bytes + large_page_bytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* const begin = static_cast<char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(begin);
  const std::size_t head = (large_page_bytes - address % large_page_bytes) % large_page_bytes;
  char* const aligned = begin + head;
  if (head > 0) munmap(begin, head);
  munmap(aligned + bytes, span - head - bytes);
  // Only a hint: where huge pages are off or none is free, the span takes
  // ordinary pages.
  madvise(aligned, bytes, MADV_HUGEPAGE);
  return aligned;
}

void* map_block() { return map_aligned(large_page_bytes); }

void unmap_block(void* block) noexcept { munmap(block, large_page_bytes); }

#else

void* map_block() { return ::operator new(large_page_bytes); }

void unmap_block(void* block) noexcept { ::operator delete(block); }

#endif

// Freed blocks kept for the next ones asked for, up to a bound: a store that
// fills while another empties (the writer's while the kept keys are read)
// takes pages already in place instead of new ones to fault in and clear.
class BlockPool {
 public:
  void* take() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (count_ > 0) return blocks_[--count_];
    }
    return map_block();
  }
  void give(void* block) noexcept {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (count_ < blocks_.size()) {
        blocks_[count_++] = block;
        return;
      }
    }
    unmap_block(block);
  }

 private:
  std::mutex lock_;
  std::array<void*, 32> blocks_{};  // 64 MiB at most
  std::size_t count_ = 0;
};

// Never destroyed: a store may give its blocks back during the program's exit.
BlockPool& pool() {
  static auto* const blocks = new BlockPool;
  return *blocks;
}

}  // namespace

void* allocate_large_block() { return pool().take(); }

ZeroedSlots::ZeroedSlots(std::size_t count) : count_(count) {
#ifdef __linux__
  if (mapped()) {
    slots_ = static_cast<std::uint64_t*>(map_aligned(count * sizeof(std::uint64_t)));
    return;
  }
#endif
  slots_ = static_cast<std::uint64_t*>(std::calloc(count, sizeof(std::uint64_t)));
  if (slots_ == nullptr && count > 0) throw std::bad_alloc();
}

ZeroedSlots::ZeroedSlots(ZeroedSlots&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)), count_(std::exchange(other.count_, 0)) {}

ZeroedSlots& ZeroedSlots::operator=(ZeroedSlots&& other) noexcept {
  if (this != &other) {
    this->~ZeroedSlots();
    slots_ = std::exchange(other.slots_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

ZeroedSlots::~ZeroedSlots() {
  if (slots_ == nullptr) return;
#ifdef __linux__
  if (mapped()) {
    munmap(slots_, count_ * sizeof(std::uint64_t));
    return;
  }
#endif
  std::free(slots_);
}

bool ZeroedSlots::mapped() const {
#ifdef __linux__
  return count_ * sizeof(std::uint64_t) >= large_page_bytes;
#else
  return false;
#endif
}

void free_large_block(void* block, bool keep) noexcept {
  if (block == nullptr) return;
  if (keep) {
    pool().give(block);
  } else {
    unmap_block(block);
  }
}

}  // namespace tabvane
