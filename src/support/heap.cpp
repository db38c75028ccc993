// The process heap.
#include "support/heap.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc's

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif

namespace tabvane {

void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#elif defined(_WIN32)
  _heapmin();
#endif
}

}  // namespace tabvane
