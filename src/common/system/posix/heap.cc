#include "common/system/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace common::system {

void grow_heap_in_large_steps() {
#if defined(__GLIBC__)
  // Also fixes the size from which a request is mapped on its own (128 KiB),
  // which glibc otherwise raises after the first such request is freed.
  (void)::mallopt(M_TOP_PAD, static_cast<int>(HEAP_GROWTH_STEP));
#endif
}

}  // namespace common::system
