// The Windows heap reserves its segments and commits them in large steps by
// itself: nothing to set.
#include "common/system/heap.h"

namespace common::system {

void grow_heap_in_large_steps() {}

}  // namespace common::system
