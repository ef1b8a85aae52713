// What the tool asks of its process and its machine.
#pragma once

#include <ctime>

namespace common::system {

// The process's id, unique among the processes running now.
unsigned long process_id();

// The local calendar time of `seconds` since the epoch.
std::tm local_time(std::time_t seconds);

}  // namespace common::system
