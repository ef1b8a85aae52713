// What the tool asks of its process and its machine.
#pragma once

#include <ctime>

namespace common::system {

// The process's id, unique among the processes running now.
unsigned long process_id();

// Whether a process with id `id` runs now, on this machine. A process whose
// state cannot be told (one of another user, a lookup that fails) counts as
// running, and so does an id that a new, unrelated process has taken over:
// what asks wants to leave alone anything a running process may still use.
bool process_is_running(unsigned long id);

// The local calendar time of `seconds` since the epoch.
std::tm local_time(std::time_t seconds);

}  // namespace common::system
