// The process heap.
#pragma once

namespace tabvane {

// Hands the pages of freed heap memory back to the system where the
// allocator can (glibc, the Windows C runtime): after many small blocks
// spread over the heaps of several threads are freed at once, their memory
// would otherwise stay counted to the process until reused.
void release_free_memory();

}  // namespace tabvane
