// How the process's heap grows as a run keeps what it read.
#pragma once

#include <cstddef>

namespace common::system {

// What the heap takes beyond each request when it grows.
inline constexpr std::size_t HEAP_GROWTH_STEP = std::size_t{4} << 20;

// Lets the heap grow in steps of HEAP_GROWTH_STEP rather than a page at a
// time. glibc grows a reading thread's heap by what each request lacks, a
// system call per page or two, and a run keeps much of what its threads
// read; pages of a step that are never touched cost no memory. Call before
// the reading threads start.
void grow_heap_in_large_steps();

}  // namespace common::system
